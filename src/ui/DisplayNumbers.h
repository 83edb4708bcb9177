#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "output/PXMScreen.h"
#include "platform/RunLoop.h"

namespace mivu::ui {

// The number of each display, shown large in the middle of that display for a few seconds, so
// that the user can match the displays in the menus to the ones on the desk. Numbers count from
// 1 in the order of the list they are shown for.
class DisplayNumbers final {
  public:
    static constexpr double kShowSeconds = 3;

    DisplayNumbers() = default;
    ~DisplayNumbers();
    DisplayNumbers(const DisplayNumbers&) = delete;
    DisplayNumbers& operator=(const DisplayNumbers&) = delete;

    // Shows the numbers of `screens` (replacing any shown) and hides them kShowSeconds later on
    // the run loop.
    void show(const std::vector<std::shared_ptr<PXMScreen>>& screens);
    void hide();

    // The windows shown now, one per display in the list's order.
    const std::vector<std::unique_ptr<QWidget>>& windows() const { return windows_; }

    // Where a display's number goes: a square in the middle of its frame (global coordinates).
    static QRect placement(const PXMScreen& screen);

  private:
    std::vector<std::unique_ptr<QWidget>> windows_;
    platform::Cancellable hideTimer_;
};

}  // namespace mivu::ui
