#pragma once

#include <cstdint>

namespace mivu {

// Gesture codes the engine recognises and hands to its delegate.
using PXMGesture = uint64_t;
inline constexpr PXMGesture PXMGestureNone = 0;
inline constexpr PXMGesture PXMGestureTouchDown = 2;
inline constexpr PXMGesture PXMGestureTap = 4;
inline constexpr PXMGesture PXMGestureReserved8 = 8;
inline constexpr PXMGesture PXMGestureFingerDrag = 16;
inline constexpr PXMGesture PXMGestureHoldAndDrag = 32;
inline constexpr PXMGesture PXMGestureSecondaryTap = 64;
inline constexpr PXMGesture PXMGestureReserved128 = 128;
inline constexpr PXMGesture PXMGesturePinch = 256;

// Pointer actions a gesture performs; any other code does nothing.
using PXMCursorAction = uint64_t;
inline constexpr PXMCursorAction PXMCursorActionNone = 0;
inline constexpr PXMCursorAction PXMCursorActionMove = 1;
inline constexpr PXMCursorAction PXMCursorActionMoveAndBringToFront = 2;
inline constexpr PXMCursorAction PXMCursorActionMoveAndClickOnLift = 3;
inline constexpr PXMCursorAction PXMCursorActionDrag = 4;
inline constexpr PXMCursorAction PXMCursorActionClick = 5;
inline constexpr PXMCursorAction PXMCursorActionSecondaryClick = 6;
inline constexpr PXMCursorAction PXMCursorActionScroll = 7;
inline constexpr PXMCursorAction PXMCursorActionMagnify = 8;

}  // namespace mivu
