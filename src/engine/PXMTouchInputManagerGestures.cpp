#include <cmath>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"

namespace mivu {

using platform::Point;

namespace {
// A second finger lifted this close to the cursor finger taps for a secondary click.
constexpr double kSecondaryTapRadius = 60;  // millimetres

bool hasEnded(const std::shared_ptr<PXMTouch>& touch) {
    return touch && (touch->phase == PXMTouchPhaseEnded || touch->phase == PXMTouchPhaseCancelled);
}
}  // namespace

std::optional<double> PXMTouchInputManager::proximityRadius(double millimetres,
                                                            uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    // Without a frame the radius has no scale, and no touch is near.
    if (!screen || !(screen->frame.size.width > 0)) return std::nullopt;
    return millimetres * screen->pixelsPerMM() / screen->frame.size.width;
}

bool PXMTouchInputManager::isWithin(const PXMTouch& touch, Point relative, double radius,
                                    uint32_t locationID) {
    if (touch.locationID != locationID) return false;
    double dx = touch.location.x - relative.x;
    double dy = touch.location.y - relative.y;
    return std::sqrt(dx * dx + dy * dy) < radius;
}

std::vector<PXMTouchInputManager::TouchRef> PXMTouchInputManager::touchesInProximityTo(
    Point relative, double millimetres, uint32_t locationID) const {
    auto radius = proximityRadius(millimetres, locationID);
    if (!radius) return {};
    std::vector<TouchRef> near;
    for (const auto& touch : touchSet) {
        if (isWithin(*touch, relative, *radius, locationID)) near.push_back(touch);
    }
    return near;
}

// The same choice as taking the touches in proximity of the cursor touch and picking the one
// that lifted, but without copying them: it runs in every frame.
bool PXMTouchInputManager::checkForSecondaryClick() {
    auto cursor = cursorTouch.lock();
    if (!cursor) return false;
    auto radius = proximityRadius(kSecondaryTapRadius, cursor->locationID);
    if (!radius || cursor_.mode == CursorMode::pinching) return false;
    auto partner = cursor_.pinchPartner.lock();
    size_t near = 0;
    const TouchRef* lifted = nullptr;
    size_t liftedCount = 0;
    for (const auto& touch : touchSet) {
        if (!isWithin(*touch, cursor->location, *radius, cursor->locationID)) continue;
        ++near;
        bool besideCursor = touch->lastUpdated >= cursor_.beganFrame;
        bool tapped = hasEnded(touch) && touch != partner;
        if (tapped && touch->contactID != cursor->contactID && besideCursor) {
            lifted = &touch;
            ++liftedCount;
        }
    }
    if (near < 2 || liftedCount != 1) return false;
    TouchRef secondFinger = *lifted;  // removing it from the set must not release it here
    removeTouch(secondFinger, true);
    performMouseEventForGesture(PXMGestureSecondaryTap);
    // The resting finger's lift would click on the menu the secondary click just opened.
    enterCursorMode(CursorMode::spent, "rechtsklik");
    return true;
}

// A second finger beside a finger that scrolls or drags: the pair pinches once they moved apart
// or together by more than rolling fingers do, and more than they moved as one.
void PXMTouchInputManager::performTwoFingerStep(const TouchRef& cursor, const TouchRef& other) {
    if (cursor_.mode != CursorMode::pinching) {
        if (cursor_.additionalTouch.owner_before(other) ||
            other.owner_before(cursor_.additionalTouch) || cursor_.additionalTouch.expired()) {
            startTwoFingers(cursor, other);
        }
        if (isPinch(twoFingerMotion(*cursor, *other))) {
            cursor_.pinchedAfterHold = cursorTouchDidHold();
            cursor_.pinchPartner = other;
            enterCursorMode(CursorMode::pinching, "knijpen");
        }
    }
    // A pinch whose other finger is gone has been stopped before the cursor decision.
    if (cursor_.mode == CursorMode::pinching) performMouseEventForGesture(PXMGesturePinch);
}

PXMCursorAction PXMTouchInputManager::actionForGesture(PXMGesture gesture) const {
    if (auto target = currentDelegate()) return target->actionForGesture(gesture);
    switch (gesture) {
        case PXMGestureNone:
            return PXMCursorActionNone;
        case PXMGestureTap:
        case PXMGestureReserved8:
            return PXMCursorActionClick;
        case PXMGestureFingerDrag:
            return PXMCursorActionScroll;
        case PXMGestureHoldAndDrag:
        case PXMGestureReserved128:
            return PXMCursorActionDrag;
        case PXMGestureSecondaryTap:
            return PXMCursorActionSecondaryClick;
        case PXMGesturePinch:
            return PXMCursorActionMagnify;
        default:
            return PXMCursorActionMoveAndBringToFront;
    }
}

void PXMTouchInputManager::performMouseEventForGesture(PXMGesture gesture) {
    auto cursor = cursorTouch.lock();
    if (!cursor) return;
    PXMCursorAction action = actionForGesture(gesture);
    auto screen = touchscreenForLocationID(cursor->locationID);
    PXMCursorUtilities::sharedInstance().doubleClickTolerance =
        doubleClickTolerance * (screen ? screen->pixelsPerMM() : 0);
    performAction(action, cursor, screen.get());
}

void PXMTouchInputManager::performAction(PXMCursorAction action, const TouchRef& cursor,
                                         const PXMScreen* screen) {
    auto& utilities = PXMCursorUtilities::sharedInstance();
    uint32_t locationID = cursor->locationID;
    Point a = clampToAbsolute(cursor->location, screen);
    switch (action) {
        case PXMCursorActionMove:
            utilities.moveCursorTo(a);
            break;
        case PXMCursorActionMoveAndBringToFront:
            utilities.moveCursorTo(a);
            if (isLocationOutsideFrontmostWindow(a, locationID)) utilities.performClickAt(a);
            break;
        case PXMCursorActionMoveAndClickOnLift:
            utilities.moveCursorTo(a);
            if (cursor->phase == PXMTouchPhaseEnded) utilities.performClickAt(a);
            break;
        case PXMCursorActionDrag:
            utilities.dragCursorTo(a, cursor->phase);
            break;
        case PXMCursorActionClick:
            utilities.performClickAt(a);
            break;
        case PXMCursorActionSecondaryClick:
            utilities.performSecondaryClickAt(a);
            break;
        case PXMCursorActionScroll: {
            Point p =
                clampToAbsolute(cursor_.scrollFrom.value_or(cursor->previousLocation), screen);
            utilities.scroll({a.x - p.x, a.y - p.y}, cursor->phase);
            break;
        }
        case PXMCursorActionMagnify: {
            auto additional = cursor_.additionalTouch.lock();
            Point relativeB = additional ? additional->location : Point{0, 0};
            Point b = clampToAbsolute(relativeB, screen);
            utilities.magnifyLocationA(a, b, cursor->location, relativeB);
            bool ended = cursor->phase == PXMTouchPhaseEnded ||
                         (additional && additional->phase == PXMTouchPhaseEnded);
            if (ended) utilities.stopMagnifying();
            break;
        }
        default:
            break;
    }
}

}  // namespace mivu
