#include <algorithm>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"

namespace mivu {

void PXMTouchInputManager::processTouchesForCursorInput() {
    endPinchWithoutItsAdditionalTouch();
    auto cursor = cursorTouch.lock();
    if (!cursor || !postMouseEvents) return;
    switch (cursor->phase) {
        case PXMTouchPhaseBegan:
            performMouseEventForGesture(PXMGestureTouchDown);
            break;
        case PXMTouchPhaseStationary:
            noteRestingCursorTouch();
            checkForSecondaryClick();
            break;
        case PXMTouchPhaseEnded:
            performLiftGestures();
            break;
        case PXMTouchPhaseCancelled:
            stopCurrentGesture();
            break;
        default:
            continueCursorMovement(cursor);
            break;
    }
}

void PXMTouchInputManager::noteRestingCursorTouch() {
    double now = platform::services().runLoop->now();
    double resting = cursorTouchStationarySinceDate ? now - *cursorTouchStationarySinceDate : 0;
    if (cursorTouchQualifiedForTap && resting > holdDuration) cursorTouchDidHold = true;
}

// Whatever the cursor touch does in this frame, a pinch whose other finger is gone is over.
void PXMTouchInputManager::endPinchWithoutItsAdditionalTouch() {
    if (identifiedMultitouchGesture == PXMGestureNone) return;
    auto additional = gestureAdditionalTouch.lock();
    if (!additional || !additional->isActive()) stopCurrentGesture();
}

void PXMTouchInputManager::performLiftGestures() {
    if (cursorTouchLiftPerformed_) return;
    cursorTouchLiftPerformed_ = true;
    if (cursorTouchPinched_) {
        // The one-finger lift gestures would scroll, coast or click.
        stopCurrentGesture();
        return;
    }
    if (identifiedMultitouchGesture == PXMGestureNone) {
        if (cursorTouchDidHold) {
            performMouseEventForGesture(PXMGestureHoldAndDrag);
        } else if (!cursorTouchQualifiedForTap) {
            performMouseEventForGesture(PXMGestureFingerDrag);
        }
    }
    stopCurrentGesture();
    if (cursorTouchQualifiedForTap) performMouseEventForGesture(PXMGestureTap);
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

void PXMTouchInputManager::continueCursorMovement(const TouchRef& cursor) {
    if (checkForSecondaryClick()) return;
    if (const TouchRef* other = secondOfTwoActiveTouches(cursor)) {
        performTwoFingerStep(cursor, *other);
        if (identifiedMultitouchGesture != PXMGestureNone) return;
    }
    performMouseEventForGesture(cursorTouchDidHold ? PXMGestureHoldAndDrag : PXMGestureFingerDrag);
}

void PXMTouchInputManager::stopCurrentGesture() {
    auto& cursor = PXMCursorUtilities::sharedInstance();
    cursor.stopDraggingCursor();
    cursor.stopMagnifying();
    identifiedMultitouchGesture = PXMGestureNone;
}

}  // namespace mivu
