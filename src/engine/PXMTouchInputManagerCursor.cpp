#include "engine/PXMTouchInputManager.h"

namespace mivu {

// The cursor gestures are decided here once per frame.
void PXMTouchInputManager::processTouchesForCursorInput() {}

void PXMTouchInputManager::stopCurrentGesture() {}

}  // namespace mivu
