#pragma once

#include <QWidget>

class QVBoxLayout;

namespace mivu::ui {

// One section of the grouped form: an optional header above a framed box of rows, and an
// optional footer below it.
class Section final : public QWidget {
  public:
    explicit Section(const QString& header, QWidget* parent = nullptr);

    // Rows are separated by a thin line, as in a grouped list.
    void addRow(QWidget* row);
    void setFooter(QWidget* footer);

  private:
    QVBoxLayout* rows_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    int rowCount_ = 0;
};

}  // namespace mivu::ui
