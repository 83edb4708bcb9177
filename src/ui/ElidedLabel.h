#pragma once

#include <QLabel>

namespace mivu::ui {

// One line of text that is shortened in the middle when the row is too narrow for it, so that
// the controls beside it keep their size.
class ElidedLabel final : public QLabel {
  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString fullText_;
};

}  // namespace mivu::ui
