#include "ui/Section.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Styles.h"

namespace mivu::ui {

Section::Section(const QString& header, QWidget* parent) : QWidget(parent) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(4);
    if (!header.isEmpty()) {
        auto* headerLabel = new QLabel(header, this);
        headerLabel->setFont(scaledFont(*headerLabel, 0.9, /*bold=*/true));
        styleAsSecondary(headerLabel);
        headerLabel->setContentsMargins(8, 0, 0, 0);
        outer_->addWidget(headerLabel);
    }
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    outer_->addWidget(box);
}

void Section::addRow(QWidget* row) {
    if (rowCount_++ > 0) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        rows_->addWidget(line);
    }
    rows_->addWidget(row);
}

void Section::setFooter(QWidget* footer) {
    outer_->addWidget(footer);
}

}  // namespace mivu::ui
