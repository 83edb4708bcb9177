#include "ui/Styles.h"

#include <QPalette>
#include <QWidget>

namespace mivu::ui {

QColor secondaryTextColor(const QWidget& widget) {
    return widget.palette().color(QPalette::Disabled, QPalette::WindowText);
}

void styleAsSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(*widget));
    widget->setPalette(palette);
}

void styleAsCaption(QWidget* widget) {
    styleAsSecondary(widget);
    widget->setFont(scaledFont(*widget, 0.85));
}

QFont scaledFont(const QWidget& widget, double factor, bool bold) {
    QFont font = widget.font();
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else {
        font.setPixelSize(static_cast<int>(font.pixelSize() * factor));
    }
    font.setBold(bold);
    return font;
}

}  // namespace mivu::ui
