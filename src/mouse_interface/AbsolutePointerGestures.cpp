// The gesture state machine: a handler per mode for a report with the button down and one for a
// report with the button up, and the hold and right-click timers.

#include <algorithm>
#include <cmath>
#include <string>

#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/EventMarker.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/Services.h"

namespace mivu {

using platform::Point;

namespace {

constexpr double kMoveThreshold = 10.0;  // points; a press moves once it is strictly farther
constexpr double kMinimumHoldDuration = 0.25;
constexpr double kHoldDurationWithoutOwner = 0.3;
constexpr double kRightClickDelay = 0.45;
constexpr double kDoubleClickInterval = 0.4;
constexpr double kDoubleClickDistance = 20.0;
constexpr int64_t kHighestClickCount = 3;

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

Point difference(Point to, Point from) {
    return {to.x - from.x, to.y - from.y};
}

double now() {
    return platform::services().runLoop->now();
}

}  // namespace

const char* AbsolutePointer::modeName(Mode mode) {
    switch (mode) {
        case Mode::idle:
            return "idle";
        case Mode::pending:
            return "pending";
        case Mode::holding:
            return "holding";
        case Mode::scrolling:
            return "scrolling";
        case Mode::dragging:
            return "dragging";
        case Mode::done:
            return "done";
    }
    return "?";
}

const AbsolutePointer::ModeHandlers& AbsolutePointer::handlersFor(Mode mode) {
    static const ModeHandlers idle{&AbsolutePointer::idleDown, &AbsolutePointer::nothing};
    static const ModeHandlers pending{&AbsolutePointer::pendingDown, &AbsolutePointer::tapUp};
    static const ModeHandlers holding{&AbsolutePointer::holdingDown, &AbsolutePointer::tapUp};
    static const ModeHandlers scrolling{&AbsolutePointer::scrollingDown,
                                        &AbsolutePointer::scrollingUp};
    static const ModeHandlers dragging{&AbsolutePointer::draggingDown,
                                       &AbsolutePointer::draggingUp};
    static const ModeHandlers done{&AbsolutePointer::nothing, &AbsolutePointer::doneUp};
    switch (mode) {
        case Mode::idle:
            return idle;
        case Mode::pending:
            return pending;
        case Mode::holding:
            return holding;
        case Mode::scrolling:
            return scrolling;
        case Mode::dragging:
            return dragging;
        case Mode::done:
            return done;
    }
    return idle;
}

void AbsolutePointer::handle(bool pressed, Point p) {
    const ModeHandlers& handlers = handlersFor(mode);
    (this->*(pressed ? handlers.buttonDown : handlers.buttonUp))(p);
}

void AbsolutePointer::enter(Mode next, const char* why, Point p) {
    const Mode previous = mode;
    mode = next;
    const TransitionTrace& trace = traceSink();
    if (previous == next || !trace) return;
    trace("muisdeel " + std::to_string(locationID) + ": " + modeName(previous) + " -> " +
          modeName(next) + " (" + why + ") bij " + platform::toString(p));
}

void AbsolutePointer::nothing(Point) {}

void AbsolutePointer::idleDown(Point p) {
    startPress(p);
}

void AbsolutePointer::pendingDown(Point p) {
    if (distance(startPoint, p) <= kMoveThreshold) return;
    holdTimer.cancel();
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    const bool scrollEnabled = !seizer || seizer->isScrollEnabled;
    if (scrollEnabled && startsOnScrollableContent) {
        enter(Mode::scrolling, "bewogen", p);
        const Point delta = difference(p, startPoint);
        scroll(delta, platform::kCGScrollPhaseBegan, platform::kCGMomentumScrollPhaseNone);
        // A swipe released right after this first movement carries on with it.
        momentum = delta;
        lastMoveTime = now();
    } else {
        beginDrag();
        postMouse(platform::kCGEventLeftMouseDragged, p, platform::kCGMouseButtonLeft, clickState);
    }
}

void AbsolutePointer::holdingDown(Point p) {
    if (distance(startPoint, p) <= kMoveThreshold) return;
    holdTimer.cancel();
    beginDrag();
    postMouse(platform::kCGEventLeftMouseDragged, p, platform::kCGMouseButtonLeft, clickState);
}

void AbsolutePointer::scrollingDown(Point p) {
    const Point delta = difference(p, lastPoint);
    if (delta == Point{}) return;
    scroll(delta, platform::kCGScrollPhaseChanged, platform::kCGMomentumScrollPhaseNone);
    momentum = delta;
    lastMoveTime = now();
}

void AbsolutePointer::draggingDown(Point p) {
    if (p == lastPoint) return;
    postMouse(platform::kCGEventLeftMouseDragged, p, platform::kCGMouseButtonLeft, clickState);
}

// A tap clicks where the press began, not where it was released.
void AbsolutePointer::tapUp(Point p) {
    holdTimer.cancel();
    enter(Mode::idle, "getikt", p);
    nextClickState(startPoint);
    postMouse(platform::kCGEventLeftMouseDown, startPoint, platform::kCGMouseButtonLeft,
              clickState);
    postMouse(platform::kCGEventLeftMouseUp, startPoint, platform::kCGMouseButtonLeft, clickState);
    restoreCursor();
}

void AbsolutePointer::scrollingUp(Point p) {
    enter(Mode::idle, "losgelaten", p);
    scroll({}, platform::kCGScrollPhaseEnded, platform::kCGMomentumScrollPhaseNone);
    endScroll();
}

void AbsolutePointer::draggingUp(Point p) {
    enter(Mode::idle, "losgelaten", p);
    postMouse(platform::kCGEventLeftMouseUp, p, platform::kCGMouseButtonLeft, clickState);
    restoreCursor();
}

void AbsolutePointer::doneUp(Point p) {
    enter(Mode::idle, "losgelaten", p);
    restoreCursor();
}

void AbsolutePointer::startPress(Point p) {
    cancelMomentum();
    momentum = {};
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    if (seizer && seizer->isCursorReturnEnabled) hideAndSaveCursor();
    enter(Mode::pending, "contact", p);
    startPoint = p;
    // The cursor jumps to the touched point.
    postMouse(platform::kCGEventMouseMoved, p, platform::kCGMouseButtonLeft, std::nullopt);
    startsOnScrollableContent = isScrollableContent(p);
    armHoldTimer(holdDuration(), &AbsolutePointer::holdTimerFired);
}

void AbsolutePointer::beginDrag() {
    enter(Mode::dragging, "bewogen", startPoint);
    nextClickState(startPoint);
    postMouse(platform::kCGEventLeftMouseDown, startPoint, platform::kCGMouseButtonLeft,
              clickState);
}

void AbsolutePointer::nextClickState(Point q) {
    const double elapsed = now() - lastDownTime;
    if (elapsed < kDoubleClickInterval && distance(lastDownPoint, q) < kDoubleClickDistance) {
        clickState = std::min(clickState + 1, kHighestClickCount);
    } else {
        clickState = 1;
    }
    lastDownTime = now();
    lastDownPoint = q;
}

double AbsolutePointer::holdDuration() const {
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    if (!seizer) return kHoldDurationWithoutOwner;
    return std::max(kMinimumHoldDuration, seizer->holdDuration);
}

void AbsolutePointer::armHoldTimer(double seconds, void (AbsolutePointer::*fired)()) {
    holdTimer.cancel();
    std::weak_ptr<AbsolutePointer> weak = weak_from_this();
    holdTimer = platform::services().runLoop->after(seconds, [weak, fired] {
        if (auto self = weak.lock()) {
            (self.get()->*fired)();
            self->noteCursorClaim();
        }
    });
}

void AbsolutePointer::holdTimerFired() {
    if (mode != Mode::pending) return;
    enter(Mode::holding, "vastgehouden", startPoint);
    armHoldTimer(kRightClickDelay, &AbsolutePointer::rightClickTimerFired);
}

void AbsolutePointer::rightClickTimerFired() {
    if (mode != Mode::holding) return;
    postMouse(platform::kCGEventRightMouseDown, startPoint, platform::kCGMouseButtonRight, 1);
    postMouse(platform::kCGEventRightMouseUp, startPoint, platform::kCGMouseButtonRight, 1);
    enter(Mode::done, "rechtsklik", startPoint);
}

void AbsolutePointer::postMouse(uint32_t type, Point p, uint32_t button,
                                std::optional<int64_t> clicks) const {
    auto event = platform::EventRecord::mouse(type, p, button);
    if (clicks) event.setIntegerValueField(platform::kCGMouseEventClickState, *clicks);
    event.setIntegerValueField(platform::kCGEventSourceUserData, mivuEventMarker);
    platform::services().events->post(event);
}

}  // namespace mivu
