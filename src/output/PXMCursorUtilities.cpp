#include "output/PXMCursorUtilities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/Events.h"
#include "platform/Services.h"

namespace mivu {

using platform::EventRecord;
using platform::Point;

namespace {

constexpr double kMomentumInterval = 0.01;  // seconds
constexpr double kMomentumDecay = 0.985;
constexpr double kMomentumStopBelow = 0.1;
constexpr double kPinchMagnificationFactor = 4;

void post(const EventRecord& event) {
    platform::services().events->post(event);
}

double now() {
    return platform::services().runLoop->now();
}

EventRecord mouseEvent(uint32_t type, Point location, uint32_t button, int64_t clickState) {
    auto event = EventRecord::mouse(type, location, button);
    event.setIntegerValueField(platform::kCGMouseEventClickState, clickState);
    return event;
}

// Truncates toward zero. Deltas far beyond a wheel's range saturate instead of wrapping, and a
// NaN delta (from a degenerate touch) scrolls nothing; a plain cast would be undefined for both.
int32_t wheelDelta(double delta) {
    if (std::isnan(delta)) return 0;
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(delta, kMin, kMax)));
}

bool isFinishing(uint64_t phase) {
    return phase == platform::kTouchPhaseEnded || phase == platform::kTouchPhaseCancelled;
}

}  // namespace

PXMCursorUtilities& PXMCursorUtilities::sharedInstance() {
    static PXMCursorUtilities instance;
    return instance;
}

void PXMCursorUtilities::resetSharedInstance() {
    auto& shared = sharedInstance();
    shared.cancelMomentumScroll();
    shared = PXMCursorUtilities();
}

Point PXMCursorUtilities::currentCursorLocation() const {
    return platform::services().events->createEvent().location;
}

void PXMCursorUtilities::moveCursorTo(Point point) {
    cancelMomentumScroll();
    stopDraggingCursor();
    post(mouseEvent(platform::kCGEventMouseMoved, point, platform::kCGMouseButtonLeft, 0));
}

void PXMCursorUtilities::performClickAt(Point point) {
    updateCursorClickCountWithLocation(point);
    auto event = mouseEvent(platform::kCGEventLeftMouseDown, point, platform::kCGMouseButtonLeft,
                            cursorClickCount);
    post(event);
    event.type = platform::kCGEventLeftMouseUp;
    post(event);
    timeOfLastClick = now();
    locationOfLastClick = point;
}

void PXMCursorUtilities::updateCursorClickCountWithLocation(Point point) {
    ++cursorClickCount;
    bool tooLate = now() - timeOfLastClick > platform::services().events->doubleClickInterval();
    bool tooFar = std::abs(point.x - locationOfLastClick.x) > doubleClickTolerance ||
                  std::abs(point.y - locationOfLastClick.y) > doubleClickTolerance;
    if (tooLate || cursorClickCount >= 4 || tooFar) cursorClickCount = 1;
}

void PXMCursorUtilities::performSecondaryClickAt(Point point) {
    auto event =
        mouseEvent(platform::kCGEventRightMouseDown, point, platform::kCGMouseButtonRight, 1);
    post(event);
    event.type = platform::kCGEventRightMouseUp;
    post(event);
}

void PXMCursorUtilities::dragCursorTo(Point point, uint64_t phase) {
    if (isFinishing(phase)) {
        stopDraggingCursor();
    } else if (isLeftMouseDown) {
        post(mouseEvent(platform::kCGEventLeftMouseDragged, point, platform::kCGMouseButtonLeft,
                        cursorClickCount));
    } else {
        moveCursorTo(point);
        updateCursorClickCountWithLocation(point);
        post(mouseEvent(platform::kCGEventLeftMouseDown, point, platform::kCGMouseButtonLeft,
                        cursorClickCount));
        isLeftMouseDown = true;
    }
}

void PXMCursorUtilities::stopDraggingCursor() {
    if (!isLeftMouseDown) return;
    post(mouseEvent(platform::kCGEventLeftMouseUp, currentCursorLocation(),
                    platform::kCGMouseButtonLeft, cursorClickCount));
    isLeftMouseDown = false;
}

void PXMCursorUtilities::scroll(Point delta, uint64_t phase) {
    stopDraggingCursor();
    post(EventRecord::scrollWheel(platform::kCGScrollEventUnitPixel, 2, wheelDelta(delta.y),
                                  wheelDelta(delta.x), 0));
    if (phase == platform::kTouchPhaseEnded) {
        cancelMomentumScroll();
        momentumScrollTimer = platform::services().runLoop->every(
            kMomentumInterval, [this] { updateMomentumScroll(); });
    } else {
        momentumScrollTranslation = delta;
    }
}

void PXMCursorUtilities::updateMomentumScroll() {
    momentumScrollTranslation.x *= kMomentumDecay;
    momentumScrollTranslation.y *= kMomentumDecay;
    if (std::abs(momentumScrollTranslation.x) < kMomentumStopBelow &&
        std::abs(momentumScrollTranslation.y) < kMomentumStopBelow) {
        cancelMomentumScroll();
    }
    scroll(momentumScrollTranslation, platform::kTouchPhaseMoved);
}

void PXMCursorUtilities::cancelMomentumScroll() {
    if (!momentumScrollTimer.isActive()) return;
    momentumScrollTimer.cancel();
    momentumScrollTimer = {};
}

void PXMCursorUtilities::magnify(double magnification, uint64_t phase) {
    stopDraggingCursor();
    if (phase == platform::kTouchPhaseMoved && magnification == 0) return;
    auto event = EventRecord::mouse(platform::kCGEventMouseMoved, currentCursorLocation(),
                                    platform::kCGMouseButtonLeft);
    event.type = platform::kCGEventGesture;
    event.flags = 0;
    for (uint32_t field : platform::kGestureMagnificationFields) {
        event.setDoubleValueField(field, magnification);
    }
    for (auto [field, value] : platform::kGestureFixedFields)
        event.setIntegerValueField(field, value);
    event.setIntegerValueField(platform::kGesturePhaseField, static_cast<int64_t>(phase));
    post(event);
}

void PXMCursorUtilities::magnifyLocationA(Point a, Point b, Point p1, Point p2) {
    stopDraggingCursor();
    double distance = std::hypot(p1.x - p2.x, p1.y - p2.y);
    double previousDistance = lastPinchDistance;
    lastPinchDistance = distance;
    if (isMagnifying) {
        magnify((distance - previousDistance) * kPinchMagnificationFactor,
                platform::kTouchPhaseMoved);
    } else {
        moveCursorTo({(a.x + b.x) / 2, (a.y + b.y) / 2});
        isMagnifying = true;
        magnify(0, platform::kTouchPhaseBegan);
    }
}

void PXMCursorUtilities::stopMagnifying() {
    if (!isMagnifying) return;
    isMagnifying = false;
    magnify(0, platform::kTouchPhaseEnded);
}

}  // namespace mivu
