// The cursor gesture: a state machine over CursorMode with one handler per mode for the decision
// at the end of a frame, the transitions that contact updates cause, and the hold timer.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"

namespace mivu {

namespace {
// A touch is a tap, and rests for the hold, while it stays within the tap radius of the point
// where it landed, however each frame's sensor noise moves it; a touch that leaves the radius
// travels, however small its steps, and is no tap any more. Fingers roll 1 to 5 mm on glass
// during a tap and sensors add a unit or two of noise to every frame (a unit is 0.1 to 0.7 mm
// on common panels), while a drag should start about as soon as toolkits start theirs (a few
// pixels, 2 to 3 mm) and touchpads give up a tap (1.3 mm). The radius is 4.5 mm plus five times
// the jitter tolerance: 5 mm at its default of 0.1 mm, 9.5 mm at 1 mm, 14.5 mm at its 2 mm
// maximum. The tolerance still decides each frame's phase, Stationary below it and Moved above.
constexpr double kTapRadiusWithoutTolerance = 4.5;  // millimetres
constexpr double kTapRadiusPerTolerance = 5;
// It rests, for the hold, while it stays within a smaller radius of where the rest began: people
// rest about as long as the hold duration (0.1 s by default) before they swipe, and the swipe's
// first millimetres must not turn into a hold. A rest that ends begins anew where the finger is,
// so that a finger that rolled as it landed and then keeps still holds.
constexpr double kRestRadiusShare = 0.3;  // of the tap radius: 1.5 mm by default
// Two fingers that land within this time of each other and lift within it again, each within
// its tap radius and down no longer than kTwoFingerTapDuration, tap with two fingers: a secondary
// click at the first finger, as on touchpads.
constexpr double kTwoFingerTapWindow = 0.1;    // seconds
constexpr double kTwoFingerTapDuration = 0.3;  // seconds
// Two fingers each rolling within its tap radius can change the distance between them by twice
// the radius, and a hand that rests two fingers moves them together as far: a two-finger touch
// decides between a pinch and a scroll only once the fingers moved apart or together by more.
constexpr double kTwoFingerDecisionShare = 2;  // of the tap radius
}  // namespace

double PXMTouchInputManager::restRadius() const {
    return kRestRadiusShare * tapRadius();
}

double PXMTouchInputManager::tapRadius() const {
    // A negative or unreadable tolerance counts as none.
    double tolerance = stationaryThreshold > 0 ? stationaryThreshold : 0;
    return kTapRadiusWithoutTolerance + kTapRadiusPerTolerance * tolerance;
}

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
        case CursorMode::twoFingers:
            return "twoFingers";
        case CursorMode::awaitingSecondLift:
            return "awaitingSecondLift";
        case CursorMode::spent:
            return "spent";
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
        case CursorMode::twoFingers:
            return &PXMTouchInputManager::twoFingersFrame;
        case CursorMode::awaitingSecondLift:
            return &PXMTouchInputManager::awaitingSecondLiftFrame;
        case CursorMode::spent:
            return &PXMTouchInputManager::spentFrame;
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
    if (previous == CursorMode::awaitingSecondLift) cursor_.secondLiftTimer.cancel();
    if (next == CursorMode::resting) {
        cursor_.holdTimer =
            platform::services().runLoop->after(holdDuration, [this] { holdTimerFired(); });
    }
    if (next == CursorMode::awaitingSecondLift) {
        cursor_.secondLiftTimer = platform::services().runLoop->after(kTwoFingerTapWindow, [this] {
            enterCursorMode(CursorMode::idle, "geen tik met twee vingers");
        });
    }
    // The radius that the spent touch must travel to scroll counts from where it is now.
    auto cursor = cursorTouch.lock();
    if (next == CursorMode::spent && cursor) cursor_.landing = cursor->location;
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
    cursor_.landing = touch->location;
    cursor_.scrollFrom.reset();
    cursor_.beganFrame = currentFrameIDForLocationID(touch->locationID);
    cursor_.locationID = touch->locationID;
    cursor_.pinchPartner.reset();
    cursor_.pinchedAfterHold = false;
    cursor_.landedAt = platform::services().runLoop->now();
    enterCursorMode(CursorMode::touching, "contact");
}

// A contact update of the cursor touch on the surface.
void PXMTouchInputManager::followCursorTouch(const PXMTouch& touch, double step,
                                             const Mapping& mapping) {
    bool beyondTapRadius =
        millimetresBetween(cursor_.landing, touch.location, mapping) > tapRadius();
    if (cursor_.mode == CursorMode::twoFingers) {
        cursor_.leftTapRadius = cursor_.leftTapRadius || beyondTapRadius;
        return;
    }
    if (cursor_.mode == CursorMode::spent) {
        if (beyondTapRadius) cursorTouchTravelled();
        return;
    }
    if (cursorTouchQualifiedForTap()) {
        if (beyondTapRadius) {
            cursorTouchTravelled();
        } else if (cursor_.mode == CursorMode::touching) {
            cursorTouchRested(touch.location);
        } else if (cursor_.mode == CursorMode::resting &&
                   millimetresBetween(cursor_.restAnchor, touch.location, mapping) > restRadius()) {
            cursor_.restingSince.reset();
            enterCursorMode(CursorMode::touching, "onrustig");
            cursorTouchRested(touch.location);
        }
        return;
    }
    // Past the tap, resting is a matter of each frame again.
    bool restedThisFrame = step < stationaryThreshold;
    if (restedThisFrame && touch.phase != PXMTouchPhaseStationary) {
        cursor_.restingSince = platform::services().runLoop->now();
    } else if (!restedThisFrame) {
        cursor_.restingSince.reset();
    }
}

// The cursor touch begins to rest within its tap radius.
void PXMTouchInputManager::cursorTouchRested(platform::Point at) {
    cursor_.restAnchor = at;
    cursor_.restingSince = platform::services().runLoop->now();
    enterCursorMode(CursorMode::resting, "stil");
}

// The cursor touch left its tap radius.
void PXMTouchInputManager::cursorTouchTravelled() {
    cursor_.restingSince.reset();
    cursor_.scrollFrom = cursor_.landing;
    enterCursorMode(
        cursor_.mode == CursorMode::held ? CursorMode::holdDragging : CursorMode::dragging,
        "bewogen");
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
    // A second finger beside a tap makes a two-finger touch: no press while it is down.
    if (cursorTouchQualifiedForTap() && cursor->isActive()) {
        if (const TouchRef* other = secondOfTwoActiveTouches(cursor)) {
            startTwoFingers(cursor, *other);
            enterCursorMode(CursorMode::twoFingers, "tweede vinger");
        }
    }
    (this->*handlerFor(cursor_.mode))(cursor);
    cursor_.scrollFrom.reset();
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

// Only the pinch's two fingers count: a third finger changes nothing until the pinch ends.
void PXMTouchInputManager::pinchingFrame(const TouchRef& cursor) {
    auto partner = cursor_.additionalTouch.lock();
    switch (cursor->phase) {
        case PXMTouchPhaseStationary:
            if (partner && partner->phase == PXMTouchPhaseMoved) {
                performMouseEventForGesture(PXMGesturePinch);
            }
            break;
        case PXMTouchPhaseEnded:
        case PXMTouchPhaseCancelled:
            afterPinchFrame(cursor);
            break;
        default:
            performMouseEventForGesture(PXMGesturePinch);
            break;
    }
}

void PXMTouchInputManager::twoFingersFrame(const TouchRef& cursor) {
    switch (cursor->phase) {
        case PXMTouchPhaseBegan:
            performMouseEventForGesture(PXMGestureTouchDown);
            break;
        case PXMTouchPhaseEnded:
            return twoFingersLift();
        case PXMTouchPhaseCancelled:
            return cursorTouchCancelled();
        default:
            break;
    }
    if (checkForSecondaryClick()) return;
    auto other = cursor_.additionalTouch.lock();
    if (!other || !other->isActive()) {
        enterCursorMode(CursorMode::spent, "tweede vinger weg");
        return;
    }
    auto mapping = mappingFor(cursor->locationID);
    cursor_.secondLeftTapRadius =
        cursor_.secondLeftTapRadius ||
        millimetresBetween(cursor_.otherAtTwoFingers, other->location, mapping) > tapRadius();
    auto motion = twoFingerMotion(*cursor, *other);
    if (isPinch(motion)) {
        cursor_.pinchPartner = other;
        cursor_.pinchedAfterHold = false;
        enterCursorMode(CursorMode::pinching, "knijpen");
        performMouseEventForGesture(PXMGesturePinch);
    } else if (motion.travel > kTwoFingerDecisionShare * tapRadius()) {
        // Parallel fingers scroll as one, from where the cursor finger was when the other landed;
        // the other lifting first is the end of the scroll, no secondary tap.
        cursor_.scrollFrom = cursor_.cursorAtTwoFingers;
        cursor_.pinchPartner = other;
        enterCursorMode(CursorMode::dragging, "samen bewogen");
        performMouseEventForGesture(PXMGestureFingerDrag);
    }
}

// The first finger of a two-finger touch lifted: a two-finger tap when the other lifted with it
// or lifts soon, else nothing.
void PXMTouchInputManager::twoFingersLift() {
    double now = platform::services().runLoop->now();
    cursor_.liftedAt = now;
    auto other = cursor_.additionalTouch.lock();
    bool mayStillTap = !cursor_.leftTapRadius && now - cursor_.landedAt <= kTwoFingerTapDuration &&
                       cursor_.secondLandedAt - cursor_.landedAt <= kTwoFingerTapWindow;
    if (other && other->isActive() && mayStillTap) {
        enterCursorMode(CursorMode::awaitingSecondLift, "eerste vinger los");
        return;
    }
    bool tapped = other && !other->isActive() && isTwoFingerTap(*other, now);
    enterCursorMode(CursorMode::idle, tapped ? "getikt met twee vingers" : "losgelaten");
    stopCurrentGesture();
    if (tapped) {
        performMouseEventForGesture(PXMGestureSecondaryTap);
        removeTouch(other, true);
    }
}

void PXMTouchInputManager::awaitingSecondLiftFrame(const TouchRef&) {
    auto other = cursor_.additionalTouch.lock();
    if (other && other->isActive()) return;
    double now = platform::services().runLoop->now();
    bool tapped = other && isTwoFingerTap(*other, now);
    enterCursorMode(CursorMode::idle, tapped ? "getikt met twee vingers" : "losgelaten");
    if (tapped) {
        performMouseEventForGesture(PXMGestureSecondaryTap);
        removeTouch(other, true);
    }
}

bool PXMTouchInputManager::isTwoFingerTap(const PXMTouch& other, double otherLiftedAt) const {
    if (other.phase != PXMTouchPhaseEnded) return false;
    return !cursor_.leftTapRadius && !cursor_.secondLeftTapRadius &&
           cursor_.secondLandedAt - cursor_.landedAt <= kTwoFingerTapWindow &&
           otherLiftedAt - cursor_.liftedAt <= kTwoFingerTapWindow &&
           cursor_.liftedAt - cursor_.landedAt <= kTwoFingerTapDuration &&
           otherLiftedAt - cursor_.secondLandedAt <= kTwoFingerTapDuration;
}

void PXMTouchInputManager::spentFrame(const TouchRef& cursor) {
    switch (cursor->phase) {
        case PXMTouchPhaseEnded:
            enterCursorMode(CursorMode::idle, "losgelaten");
            stopCurrentGesture();
            break;
        case PXMTouchPhaseCancelled:
            cursorTouchCancelled();
            break;
        default:
            checkForSecondaryClick();
            break;
    }
}

// Some touchscreens report a quick two-finger tap only at its lift: both contacts begin and end in
// one frame. The second is the other finger of the first, not a touch of its own.
bool PXMTouchInputManager::landsWithTheCursorTouch(const PXMTouch& cursor,
                                                   uint32_t locationID) const {
    return !cursor.isActive() && cursor.locationID == locationID &&
           cursor_.mode == CursorMode::touching &&
           cursor_.beganFrame == currentFrameIDForLocationID(locationID);
}

void PXMTouchInputManager::startTwoFingers(const TouchRef& cursor, const TouchRef& other) {
    cursor_.additionalTouch = other;
    cursor_.cursorAtTwoFingers = cursor->location;
    cursor_.otherAtTwoFingers = other->location;
    cursor_.secondLandedAt = platform::services().runLoop->now();
    cursor_.leftTapRadius = false;
    cursor_.secondLeftTapRadius = false;
}

PXMTouchInputManager::TwoFingerMotion PXMTouchInputManager::twoFingerMotion(
    const PXMTouch& cursor, const PXMTouch& other) const {
    auto mapping = mappingFor(cursor.locationID);
    double spreadThen =
        millimetresBetween(cursor_.cursorAtTwoFingers, cursor_.otherAtTwoFingers, mapping);
    double spreadNow = millimetresBetween(cursor.location, other.location, mapping);
    platform::Point midThen{(cursor_.cursorAtTwoFingers.x + cursor_.otherAtTwoFingers.x) / 2,
                            (cursor_.cursorAtTwoFingers.y + cursor_.otherAtTwoFingers.y) / 2};
    platform::Point midNow{(cursor.location.x + other.location.x) / 2,
                           (cursor.location.y + other.location.y) / 2};
    return {std::abs(spreadNow - spreadThen), millimetresBetween(midThen, midNow, mapping)};
}

// Over the two-finger touch so far, not one frame: the fingers moved apart or together by more
// than they could by rolling, and more than they moved as one.
bool PXMTouchInputManager::isPinch(const TwoFingerMotion& motion) const {
    return motion.spreadChange > kTwoFingerDecisionShare * tapRadius() &&
           motion.spreadChange > motion.travel;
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
        // Gestures use the touches of one touchscreen.
        if (!touch->isActive() || touch->locationID != cursor->locationID) continue;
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
    // Within its tap radius the touch moves only by noise and rolling: nothing follows it.
    if (cursorTouchQualifiedForTap()) return;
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
