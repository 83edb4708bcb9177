#include <cmath>

#include "engine/PXMTouchInputManager.h"

namespace mivu {

using platform::Point;

std::shared_ptr<PXMScreen> PXMTouchInputManager::touchscreenForLocationID(
    uint32_t locationID) const {
    if (auto target = currentDelegate()) return target->touchscreenForLocationID(locationID);
    auto screens = PXMScreen::allScreens();
    return screens.empty() ? nullptr : screens.front();
}

namespace {
// Only the exact quarter turns rotate; any other angle leaves the point as it is.
Point rotateDigitizerPoint(Point p, double degrees) {
    if (degrees == 180) return {1 - p.x, 1 - p.y};
    if (degrees == 90) return {1 - p.y, p.x};
    if (degrees == 270) return {p.y, 1 - p.x};
    return p;
}
}  // namespace

Point PXMTouchInputManager::convertDigitizerPointToRelativeScreenPoint(Point digitizerPoint,
                                                                       uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    auto target = currentDelegate();
    double extra = target ? target->digitizerRotationForLocationID(locationID) : 0;
    double rotation = std::fmod(extra + (screen ? screen->rotation : 0), 360);
    if (rotation < 0) rotation += 360;
    auto glass = rotateDigitizerPoint(digitizerPoint, rotation);
    return screen ? screen->convertGlassPointToContentPoint(glass) : glass;
}

double PXMTouchInputManager::distanceInMillimetres(Point from, Point to,
                                                   uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    if (!screen) return 0;
    auto size = screen->effectivePhysicalSize();
    return std::hypot((to.x - from.x) * size.width, (to.y - from.y) * size.height);
}

Point PXMTouchInputManager::clampScreenPointRelativeToAbsolute(Point relative,
                                                               uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    if (!screen) return PXMScreen().convertPointRelativeToAbsolute(relative);
    return screen->convertPointRelativeToAbsolute(
        screen->clampRelativePoint(relative, edgeDeadZone));
}

}  // namespace mivu
