#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/Geometry.h"
#include "platform/RunLoop.h"

namespace mivu {

// Synthesises the pointer events the touch engine decides on: moves, counted left clicks,
// secondary clicks, drags, pixel scrolling with its own momentum phase, and magnify gestures.
// One instance per process; it keeps the state that spans events.
class PXMCursorUtilities {
  public:
    static PXMCursorUtilities& sharedInstance();
    // Puts the shared instance back to its initial values, cancelling a running momentum phase.
    // For tests: the instance outlives every fixture.
    static void resetSharedInstance();

    int64_t cursorClickCount = 0;
    // Run-loop time of the last click. The first click must always count 1, on the real clock
    // and on a simulated one that starts at 0 alike; minus infinity is longer ago than any
    // double-click interval on both, where a fixed reference date would not be.
    double timeOfLastClick = -std::numeric_limits<double>::infinity();
    platform::Point locationOfLastClick;
    bool isLeftMouseDown = false;
    platform::Point momentumScrollTranslation;
    // Drives the momentum phase; an inactive handle while there is none.
    platform::Cancellable momentumScrollTimer;
    bool isMagnifying = false;
    double lastPinchDistance = 0;
    double doubleClickTolerance = 0;  // points, per axis

    platform::Point currentCursorLocation() const;
    void moveCursorTo(platform::Point point);
    void performClickAt(platform::Point point);
    void updateCursorClickCountWithLocation(platform::Point point);
    void performSecondaryClickAt(platform::Point point);
    void dragCursorTo(platform::Point point, uint64_t phase);
    void stopDraggingCursor();
    void scroll(platform::Point delta, uint64_t phase);
    void updateMomentumScroll();
    void cancelMomentumScroll();
    void magnify(double magnification, uint64_t phase);
    void magnifyLocationA(platform::Point a, platform::Point b, platform::Point p1,
                          platform::Point p2);
    void stopMagnifying();

    PXMCursorUtilities(const PXMCursorUtilities&) = delete;
    PXMCursorUtilities& operator=(const PXMCursorUtilities&) = delete;

  private:
    PXMCursorUtilities() = default;
    PXMCursorUtilities& operator=(PXMCursorUtilities&&) = default;
};

}  // namespace mivu
