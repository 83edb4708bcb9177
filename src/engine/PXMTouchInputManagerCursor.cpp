// The cursor gesture: a state machine over CursorMode with one handler per mode for the decision
// at the end of a frame, the transitions that contact updates cause, and the hold timer.

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"

namespace mivu {

const char* PXMTouchInputManager::cursorModeName(CursorMode mode) {
    switch (mode) {
        case CursorMode::idle:
            return "idle";
        case CursorMode::touching:
            return "touching";
        case CursorMode::resting:
            return "resting";
        case CursorMode::held:
            return "held";
        case CursorMode::dragging:
            return "dragging";
        case CursorMode::holdDragging:
            return "holdDragging";
        case CursorMode::pinching:
            return "pinching";
        case CursorMode::afterPinch:
            return "afterPinch";
    }
    return "?";
}

PXMTouchInputManager::ModeHandler PXMTouchInputManager::handlerFor(CursorMode mode) {
    switch (mode) {
        case CursorMode::idle:
            return &PXMTouchInputManager::idleFrame;
        case CursorMode::touching:
        case CursorMode::resting:
            return &PXMTouchInputManager::touchingFrame;
        case CursorMode::held:
            return &PXMTouchInputManager::heldFrame;
        case CursorMode::dragging:
        case CursorMode::holdDragging:
            return &PXMTouchInputManager::draggingFrame;
        case CursorMode::pinching:
            return &PXMTouchInputManager::pinchingFrame;
        case CursorMode::afterPinch:
            return &PXMTouchInputManager::afterPinchFrame;
    }
    return &PXMTouchInputManager::idleFrame;
}

PXMTouchInputManager::TransitionTrace& PXMTouchInputManager::traceSink() {
    static TransitionTrace trace;
    return trace;
}

void PXMTouchInputManager::setTransitionTrace(TransitionTrace trace) {
    traceSink() = std::move(trace);
}

bool PXMTouchInputManager::cursorTouchQualifiedForTap() const {
    auto mode = cursor_.mode;
    return mode == CursorMode::touching || mode == CursorMode::resting || mode == CursorMode::held;
}

bool PXMTouchInputManager::cursorTouchDidHold() const {
    switch (cursor_.mode) {
        case CursorMode::held:
        case CursorMode::holdDragging:
            return true;
        case CursorMode::pinching:
        case CursorMode::afterPinch:
            return cursor_.pinchedAfterHold;
        default:
            return false;
    }
}

PXMGesture PXMTouchInputManager::identifiedMultitouchGesture() const {
    return cursor_.mode == CursorMode::pinching ? PXMGesturePinch : PXMGestureNone;
}

// The hold timer runs exactly while the touch rests as a tap: armed on entering `resting`,
// cancelled on leaving it.
void PXMTouchInputManager::enterCursorMode(CursorMode next, const char* why) {
    CursorMode previous = cursor_.mode;
    if (previous == next) return;
    cursor_.mode = next;
    if (previous == CursorMode::resting) cursor_.holdTimer.cancel();
    if (next == CursorMode::resting) {
        cursor_.holdTimer =
            platform::services().runLoop->after(holdDuration, [this] { holdTimerFired(); });
    }
    traceTransition(previous, next, why);
}

void PXMTouchInputManager::traceTransition(CursorMode from, CursorMode to, const char* why) const {
    const TransitionTrace& trace = traceSink();
    if (!trace) return;
    auto cursor = cursorTouch.lock();
    char location[16];
    std::snprintf(location, sizeof location, "0x%08" PRIx32,
                  cursor ? cursor->locationID : cursor_.locationID.value_or(0));
    std::string contact = cursor ? std::to_string(static_cast<long long>(cursor->contactID)) : "-";
    platform::Point at = cursor ? cursor->location : platform::Point{};
    char point[64];
    std::snprintf(point, sizeof point, "{%.4f, %.4f}", at.x, at.y);
    trace(std::string("gebaar ") + location + " contact " + contact + ": " + cursorModeName(from) +
          " -> " + cursorModeName(to) + " (" + why + ") bij " + point);
}

void PXMTouchInputManager::becomeCursorTouch(const TouchRef& touch) {
    // A touch that ended in the frame this one began in leaves its gesture unperformed.
    if (cursor_.mode != CursorMode::idle) enterCursorMode(CursorMode::idle, "vervangen");
    cursorTouch = touch;
    cursor_.restingSince.reset();
    cursor_.beganFrame = currentFrameIDForLocationID(touch->locationID);
    cursor_.locationID = touch->locationID;
    cursor_.pinchPartner.reset();
    cursor_.pinchedAfterHold = false;
    enterCursorMode(CursorMode::touching, "contact");
}

// A contact update found the cursor touch resting, its phase not yet Stationary.
void PXMTouchInputManager::cursorTouchRested() {
    cursor_.restingSince = platform::services().runLoop->now();
    if (cursor_.mode == CursorMode::touching) enterCursorMode(CursorMode::resting, "stil");
}

// A contact update moved the cursor touch by the stationary threshold or more.
void PXMTouchInputManager::cursorTouchTravelled() {
    cursor_.restingSince.reset();
    switch (cursor_.mode) {
        case CursorMode::touching:
        case CursorMode::resting:
            enterCursorMode(CursorMode::dragging, "bewogen");
            break;
        case CursorMode::held:
            enterCursorMode(CursorMode::holdDragging, "bewogen");
            break;
        default:
            break;
    }
}

void PXMTouchInputManager::holdTimerFired() {
    auto cursor = cursorTouch.lock();
    if (cursor_.mode != CursorMode::resting || !cursor || !cursor->isActive()) return;
    enterCursorMode(CursorMode::held, "vastgehouden");
}

void PXMTouchInputManager::processTouchesForCursorInput() {
    endPinchWithoutItsAdditionalTouch();
    auto cursor = cursorTouch.lock();
    if (!cursor || !postMouseEvents) return;
    (this->*handlerFor(cursor_.mode))(cursor);
}

// Whatever the cursor touch does in this frame, a pinch whose other finger is gone is over.
void PXMTouchInputManager::endPinchWithoutItsAdditionalTouch() {
    if (cursor_.mode != CursorMode::pinching) return;
    auto additional = cursor_.additionalTouch.lock();
    if (!additional || !additional->isActive()) stopCurrentGesture();
}

// The lift has been performed; a touch cancelled later on still stops whatever runs.
void PXMTouchInputManager::idleFrame(const TouchRef& cursor) {
    if (cursor->phase == PXMTouchPhaseCancelled) stopCurrentGesture();
}

void PXMTouchInputManager::touchingFrame(const TouchRef& cursor) {
    switch (cursor->phase) {
        case PXMTouchPhaseBegan:
            performMouseEventForGesture(PXMGestureTouchDown);
            break;
        case PXMTouchPhaseEnded:
            enterCursorMode(CursorMode::idle, "getikt");
            stopCurrentGesture();
            performMouseEventForGesture(PXMGestureTap);
            break;
        default:
            continueCursorGesture(cursor);
            break;
    }
}

void PXMTouchInputManager::heldFrame(const TouchRef& cursor) {
    if (cursor->phase != PXMTouchPhaseEnded) return continueCursorGesture(cursor);
    // The hold ends nothing at the lift (no drag has begun); the tap follows.
    enterCursorMode(CursorMode::idle, "getikt");
    performMouseEventForGesture(PXMGestureHoldAndDrag);
    stopCurrentGesture();
    performMouseEventForGesture(PXMGestureTap);
}

void PXMTouchInputManager::draggingFrame(const TouchRef& cursor) {
    if (cursor->phase != PXMTouchPhaseEnded) return continueCursorGesture(cursor);
    // Seen in phase Ended, the gesture finishes itself: a drag releases, a scroll coasts,
    // click-on-lift clicks.
    PXMGesture gesture = dragGesture();
    enterCursorMode(CursorMode::idle, "losgelaten");
    performMouseEventForGesture(gesture);
    stopCurrentGesture();
}

void PXMTouchInputManager::pinchingFrame(const TouchRef& cursor) {
    if (cursor->phase == PXMTouchPhaseStationary) return;
    afterPinchFrame(cursor);
}

void PXMTouchInputManager::afterPinchFrame(const TouchRef& cursor) {
    if (cursor->phase != PXMTouchPhaseEnded) return continueCursorGesture(cursor);
    // The one-finger lift gestures would scroll, coast or click.
    enterCursorMode(CursorMode::idle, "losgelaten");
    stopCurrentGesture();
}

// What every mode does alike in a frame without the lift.
void PXMTouchInputManager::continueCursorGesture(const TouchRef& cursor) {
    switch (cursor->phase) {
        case PXMTouchPhaseStationary:
            checkForSecondaryClick();
            break;
        case PXMTouchPhaseCancelled:
            cursorTouchCancelled();
            break;
        default:
            movingFrame(cursor);
            break;
    }
}

// The contact stopped reporting: whatever it did ends without a click.
void PXMTouchInputManager::cursorTouchCancelled() {
    enterCursorMode(CursorMode::idle, "afgebroken");
    stopCurrentGesture();
}

// The one-finger gesture of a cursor touch that moves.
PXMGesture PXMTouchInputManager::dragGesture() const {
    return cursorTouchDidHold() ? PXMGestureHoldAndDrag : PXMGestureFingerDrag;
}

// The other of exactly two active touches when the cursor touch is one of them, else null. Asked
// every frame, so it copies no touch.
const PXMTouchInputManager::TouchRef* PXMTouchInputManager::secondOfTwoActiveTouches(
    const TouchRef& cursor) const {
    const TouchRef* other = nullptr;
    bool cursorActive = false;
    int active = 0;
    for (const auto& touch : touchSet) {
        if (!touch->isActive()) continue;
        if (++active > 2) return nullptr;
        if (touch == cursor) {
            cursorActive = true;
        } else {
            other = &touch;
        }
    }
    return active == 2 && cursorActive ? other : nullptr;
}

void PXMTouchInputManager::movingFrame(const TouchRef& cursor) {
    if (checkForSecondaryClick()) return;
    if (const TouchRef* other = secondOfTwoActiveTouches(cursor)) {
        performTwoFingerStep(cursor, *other);
        if (cursor_.mode == CursorMode::pinching) return;
    }
    performMouseEventForGesture(dragGesture());
}

void PXMTouchInputManager::stopCurrentGesture() {
    auto& cursor = PXMCursorUtilities::sharedInstance();
    cursor.stopDraggingCursor();
    cursor.stopMagnifying();
    if (cursor_.mode == CursorMode::pinching) {
        enterCursorMode(CursorMode::afterPinch, "knijpen voorbij");
    }
}

}  // namespace mivu
