#include <cmath>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"

namespace mivu {

using platform::Point;

namespace {
// A second finger lifted this close to the cursor finger taps for a secondary click.
constexpr double kSecondaryTapRadius = 60;  // millimetres

bool isZero(Point p) {
    return p.x == 0 && p.y == 0;
}

bool hasEnded(const std::shared_ptr<PXMTouch>& touch) {
    return touch && (touch->phase == PXMTouchPhaseEnded || touch->phase == PXMTouchPhaseCancelled);
}
}  // namespace

std::vector<PXMTouchInputManager::TouchRef> PXMTouchInputManager::touchesInProximityTo(
    Point relative, double millimetres, uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    // Without a frame the radius has no scale, and no touch is near.
    if (!screen || !(screen->frame.size.width > 0)) return {};
    double radius = millimetres * screen->pixelsPerMM() / screen->frame.size.width;
    std::vector<TouchRef> near;
    for (const auto& touch : touchSet) {
        if (touch->locationID != locationID) continue;
        double dx = touch->location.x - relative.x;
        double dy = touch->location.y - relative.y;
        double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < radius) near.push_back(touch);
    }
    return near;
}

bool PXMTouchInputManager::checkForSecondaryClick() {
    auto cursor = cursorTouch.lock();
    if (!cursor) return false;
    auto near = touchesInProximityTo(cursor->location, kSecondaryTapRadius, cursor->locationID);
    if (near.size() < 2 || identifiedMultitouchGesture != PXMGestureNone) return false;
    auto partner = pinchPartner_.lock();
    std::vector<TouchRef> lifted;
    for (const auto& touch : near) {
        bool besideCursor = touch->lastUpdated >= cursorTouchBeganFrame_;
        bool tapped = hasEnded(touch) && touch != partner;
        if (tapped && touch->contactID != cursor->contactID && besideCursor) {
            lifted.push_back(touch);
        }
    }
    if (lifted.size() != 1) return false;
    removeTouch(lifted.front(), true);
    performMouseEventForGesture(PXMGestureSecondaryTap);
    return true;
}

void PXMTouchInputManager::performTwoFingerStep(const TouchRef& cursor,
                                                const std::vector<TouchRef>& active) {
    if (identifiedMultitouchGesture == PXMGestureNone) {
        const auto& other = active[1] == cursor ? active[0] : active[1];
        gestureAdditionalTouch = other;
        Point a = cursor->trajectorySign();
        Point b = other->trajectorySign();
        if (!isZero(a) && !isZero(b) && a != b) {
            identifiedMultitouchGesture = PXMGesturePinch;
            cursorTouchPinched_ = true;
            pinchPartner_ = other;
        }
    }
    // A pinch whose other finger is gone has been stopped before the cursor decision.
    if (identifiedMultitouchGesture != PXMGestureNone) {
        performMouseEventForGesture(identifiedMultitouchGesture);
    }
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
            Point p = clampToAbsolute(cursor->previousLocation, screen);
            utilities.scroll({a.x - p.x, a.y - p.y}, cursor->phase);
            break;
        }
        case PXMCursorActionMagnify: {
            auto additional = gestureAdditionalTouch.lock();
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
