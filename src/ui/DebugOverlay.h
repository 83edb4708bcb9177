#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "model/Subscription.h"
#include "model/Tapora.h"
#include "ui/DebugView.h"

class QScreen;

namespace mivu::ui {

// A frameless, always-on-top window filling one display that draws the model's live touches.
// Ctrl+W, or a click of a real mouse on the hint, closes it through `completion`.
class DebugOverlay final : public QWidget {
  public:
    // What closing from inside the overlay does; set by whoever shows it.
    static std::function<void()> completion;

    // The overlay of `model`, showing the touches of every touchscreen until made visible for
    // one.
    static std::unique_ptr<DebugOverlay> overlay(Tapora& model);
    ~DebugOverlay() override;

    // Shows the touches of `digitizerLocationID` (all when absent) full-screen on the display of
    // `screen`, in front and with the keyboard focus.
    void makeVisible(const PXMScreen& screen, std::optional<LocationID> digitizerLocationID);
    // Hides the overlay without running `completion`.
    void dismiss();
    // Runs `completion` when one is set.
    void closeAction();

    const DebugView& view() const { return view_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    explicit DebugOverlay(Tapora& model);

    Tapora& model_;
    DebugView view_;
    Subscription touchesObserver_;
};

// The window-system screen that shows `screen`: the one holding its top-left corner in global
// coordinates, else the primary screen.
QScreen* qScreenFor(const PXMScreen& screen);

}  // namespace mivu::ui
