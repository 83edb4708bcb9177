#include "ui/ExplanationLabel.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "ui/Styles.h"

namespace mivu::ui {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ExplanationLabel::ExplanationLabel(std::string_view title, std::string_view description,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* titleLabel = new QLabel(qText(title), this);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    if (description.empty()) return;
    auto* descriptionLabel = new QLabel(qText(description), this);
    descriptionLabel->setWordWrap(true);
    styleAsCaption(descriptionLabel);
    layout->addWidget(descriptionLabel);
}

}  // namespace mivu::ui
