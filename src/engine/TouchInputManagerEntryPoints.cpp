#include "engine/TouchInputManagerEntryPoints.h"

#include "engine/PXMTouchInputManager.h"

namespace mivu {

void TouchInputManagerUpdateTouchPosition(PXMTouchInputManager* manager, uint32_t locationID,
                                          int64_t contactID, bool onSurface, bool confidence,
                                          double x, double y) {
    if (manager) manager->updateTouch(contactID, locationID, {x, y}, onSurface, confidence);
}

void TouchInputManagerDidProcessReport(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didProcessReportForLocationID(locationID);
}

void TouchInputManagerDidConnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didConnectTouchscreenWithLocationID(locationID);
}

void TouchInputManagerDidDisconnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    if (manager) manager->didDisconnectTouchscreenWithLocationID(locationID);
}

}  // namespace mivu
