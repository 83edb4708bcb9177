#pragma once

#include <cstdint>

namespace mivu {

class PXMTouchInputManager;

// The plain functions through which the touchscreen input module reaches the touch engine.
// Defined by the engine library; a program that links the input module links one definition.
// `reportsConfidence`: the contact's collection has a Confidence field, so that `confidence`
// off means the touchscreen took the contact for no finger (a palm), not that it cannot tell.
void TouchInputManagerUpdateTouchPosition(PXMTouchInputManager* manager, uint32_t locationID,
                                          int64_t contactID, bool onSurface, bool confidence,
                                          double x, double y, bool reportsConfidence);
void TouchInputManagerDidProcessReport(PXMTouchInputManager* manager, uint32_t locationID);
void TouchInputManagerDidConnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID);
void TouchInputManagerDidDisconnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID);

}  // namespace mivu
