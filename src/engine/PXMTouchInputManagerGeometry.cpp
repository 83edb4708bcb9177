#include <cmath>

#include "engine/PXMTouchInputManager.h"

namespace mivu {

using platform::Point;

std::shared_ptr<PXMScreen> PXMTouchInputManager::touchscreenForLocationID(
    uint32_t locationID) const {
    return mappingFor(locationID).screen;
}

PXMTouchInputManager::Mapping PXMTouchInputManager::mappingFor(uint32_t locationID) const {
    Mapping mapping;
    mapping.delegate = currentDelegate();
    if (mapping.delegate) {
        mapping.screen = mapping.delegate->touchscreenForLocationID(locationID);
    } else {
        auto screens = PXMScreen::allScreens();
        if (!screens.empty()) mapping.screen = screens.front();
    }
    return mapping;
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
    return convertDigitizerPoint(digitizerPoint, locationID, mappingFor(locationID));
}

Point PXMTouchInputManager::convertDigitizerPoint(Point digitizerPoint, uint32_t locationID,
                                                  const Mapping& mapping) {
    const auto& screen = mapping.screen;
    double extra =
        mapping.delegate ? mapping.delegate->digitizerRotationForLocationID(locationID) : 0;
    double rotation = extra + (screen ? screen->rotation : 0);
    // fmod leaves angles within one turn as they are, and it is costly for every contact.
    if (!(rotation >= 0 && rotation < 360)) rotation = std::fmod(rotation, 360);
    if (rotation < 0) rotation += 360;
    auto glass = rotateDigitizerPoint(digitizerPoint, rotation);
    return screen ? screen->convertGlassPointToContentPoint(glass) : glass;
}

double PXMTouchInputManager::distanceInMillimetres(Point from, Point to,
                                                   uint32_t locationID) const {
    return millimetresBetween(from, to, mappingFor(locationID));
}

double PXMTouchInputManager::millimetresBetween(Point from, Point to, const Mapping& mapping) {
    if (!mapping.screen) return 0;
    auto size = mapping.screen->effectivePhysicalSize();
    double dx = (to.x - from.x) * size.width;
    double dy = (to.y - from.y) * size.height;
    return std::sqrt(dx * dx + dy * dy);
}

Point PXMTouchInputManager::clampScreenPointRelativeToAbsolute(Point relative,
                                                               uint32_t locationID) const {
    return clampToAbsolute(relative, touchscreenForLocationID(locationID).get());
}

Point PXMTouchInputManager::clampToAbsolute(Point relative, const PXMScreen* screen) const {
    if (!screen) return PXMScreen().convertPointRelativeToAbsolute(relative);
    return screen->convertPointRelativeToAbsolute(
        screen->clampRelativePoint(relative, edgeDeadZone));
}

}  // namespace mivu
