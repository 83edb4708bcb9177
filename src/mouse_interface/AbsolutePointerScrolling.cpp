// One-finger scrolling: continuous scroll events with phases, and the momentum that carries a
// quick flick on after the release.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/EventMarker.h"
#include "platform/Services.h"

namespace mivu {

using platform::Point;

namespace {

constexpr double kMomentumInterval = 1.0 / 60;  // seconds
constexpr double kMomentumDecay = 0.95;
constexpr double kMomentumStopBelow = 0.5;  // points per tick, on both axes
// A release sooner than this after the last movement is a flick, which carries on.
constexpr double kFlickRelease = 0.08;  // seconds

// To the nearest whole point, halves away from zero.
int32_t wheelValue(double delta) {
    if (std::isnan(delta)) return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::round(delta), kMin, kMax));
}

}  // namespace

// The delta is the finger's movement in global coordinates (y grows downwards), not inverted.
void AbsolutePointer::scroll(Point delta, int64_t phase, int64_t momentumPhase) const {
    auto event = platform::EventRecord::scrollWheel(platform::kCGScrollEventUnitPixel, 2,
                                                    wheelValue(delta.y), wheelValue(delta.x), 0);
    event.setIntegerValueField(platform::kCGScrollWheelEventIsContinuous, 1);
    event.setDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis1, delta.y);
    event.setDoubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2, delta.x);
    event.setIntegerValueField(platform::kCGScrollWheelEventScrollPhase, phase);
    event.setIntegerValueField(platform::kCGScrollWheelEventMomentumPhase, momentumPhase);
    event.setIntegerValueField(platform::kCGEventSourceUserData, mivuEventMarker);
    platform::services().events->post(event);
}

void AbsolutePointer::endScroll() {
    const double elapsed = platform::services().runLoop->now() - lastMoveTime;
    // A momentum too slow for a single tick would end before it began.
    if (elapsed < kFlickRelease && momentumCarriesOn()) {
        startMomentum();  // returns the cursor when it ends
        return;
    }
    momentum = {};
    restoreCursor();
}

void AbsolutePointer::startMomentum() {
    auto firstTick = std::make_shared<bool>(true);
    std::weak_ptr<AbsolutePointer> weak = weak_from_this();
    momentumTimer = platform::services().runLoop->every(kMomentumInterval, [weak, firstTick] {
        if (auto self = weak.lock()) {
            self->momentumTick(*firstTick);
            self->noteCursorClaim();
        }
    });
}

void AbsolutePointer::momentumTick(bool& firstTick) {
    const bool carriesOn = momentumCarriesOn();
    momentum.x *= kMomentumDecay;
    momentum.y *= kMomentumDecay;
    if (!carriesOn) {
        scroll({}, platform::kCGScrollPhaseNone, platform::kCGMomentumScrollPhaseEnd);
        momentumTimer.cancel();
        momentumTimer = {};
        restoreCursor();
        return;
    }
    scroll(momentum, platform::kCGScrollPhaseNone,
           firstTick ? platform::kCGMomentumScrollPhaseBegin
                     : platform::kCGMomentumScrollPhaseContinue);
    firstTick = false;
}

bool AbsolutePointer::momentumCarriesOn() const {
    return std::abs(momentum.x * kMomentumDecay) >= kMomentumStopBelow ||
           std::abs(momentum.y * kMomentumDecay) >= kMomentumStopBelow;
}

void AbsolutePointer::cancelMomentum() {
    if (!momentumTimer.isActive()) return;
    momentumTimer.cancel();
    momentumTimer = {};
    scroll({}, platform::kCGScrollPhaseNone, platform::kCGMomentumScrollPhaseEnd);
}

}  // namespace mivu
