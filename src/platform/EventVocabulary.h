#pragma once

#include <cstdint>
#include <utility>

// The numbers pointer events and touches are described with, as CoreGraphics and AppKit define
// them. The core writes them into event records; each backend reads them from there when it
// translates an event for its window system, and tests name them instead of spelling the numbers.
namespace mivu::platform {

// Event types.
enum CGEventType : uint32_t {
    kCGEventNull = 0,
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventScrollWheel = 22,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
    kCGEventGesture = 29,  // NSEventTypeGesture
    // What an event tap receives when the system has switched it off.
    kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};

enum CGMouseButton : uint32_t {
    kCGMouseButtonLeft = 0,
    kCGMouseButtonRight = 1,
    kCGMouseButtonCenter = 2,
};

enum CGScrollEventUnit : uint32_t {
    kCGScrollEventUnitPixel = 0,
    kCGScrollEventUnitLine = 1,
};

// Event field numbers used by name.
enum CGEventField : uint32_t {
    kCGMouseEventClickState = 1,
    kCGScrollWheelEventDeltaAxis1 = 11,  // vertical wheel
    kCGScrollWheelEventDeltaAxis2 = 12,  // horizontal wheel
    kCGScrollWheelEventDeltaAxis3 = 13,
    kCGEventSourceUserData = 42,
    // The registry entry ID of the HID service that produced a native event. It has no public
    // name; it is known by its number.
    kCGEventSenderRegistryEntryID = 87,
    kCGScrollWheelEventIsContinuous = 88,
    kCGScrollWheelEventPointDeltaAxis1 = 96,  // double field
    kCGScrollWheelEventPointDeltaAxis2 = 97,  // double field
    kCGScrollWheelEventScrollPhase = 99,
    kCGScrollWheelEventMomentumPhase = 123,
};

// Values of kCGScrollWheelEventScrollPhase.
enum CGScrollPhase : int64_t {
    kCGScrollPhaseNone = 0,
    kCGScrollPhaseBegan = 1,
    kCGScrollPhaseChanged = 2,
    kCGScrollPhaseEnded = 4,
};

// Values of kCGScrollWheelEventMomentumPhase.
enum CGMomentumScrollPhase : int64_t {
    kCGMomentumScrollPhaseNone = 0,
    kCGMomentumScrollPhaseBegin = 1,
    kCGMomentumScrollPhaseContinue = 2,
    kCGMomentumScrollPhaseEnd = 3,
};

// Touch phases (NSTouchPhase values). A gesture event carries the phase of the touches that make
// it in kGesturePhaseField.
enum TouchPhase : uint64_t {
    kTouchPhaseBegan = 1,
    kTouchPhaseMoved = 2,
    kTouchPhaseStationary = 4,
    kTouchPhaseEnded = 8,
    kTouchPhaseCancelled = 16,
};

// A magnify gesture event (type kCGEventGesture) as the system's own trackpad gestures carry it:
// the magnification in each of the double fields kGestureMagnificationFields, the integer fields
// kGestureFixedFields with their values, and the touch phase in kGesturePhaseField. The fields are
// undocumented; what they mean is the receiving side's matter.
inline constexpr uint32_t kGestureMagnificationFields[] = {113, 114, 116, 118};
inline constexpr std::pair<uint32_t, int64_t> kGestureFixedFields[] = {
    {50, 248}, {101, 4}, {110, 8}};
inline constexpr uint32_t kGesturePhaseField = 132;

}  // namespace mivu::platform
