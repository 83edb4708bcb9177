#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace mivu::ui {

// The nearest equivalents of the platform's standard text styles.
QColor secondaryTextColor(const QWidget& widget);
void styleAsSecondary(QWidget* widget);
// Secondary colour, caption size.
void styleAsCaption(QWidget* widget);
// `points` relative to the widget's normal font size (a large title is about twice the body).
QFont scaledFont(const QWidget& widget, double factor, bool bold = false);

}  // namespace mivu::ui
