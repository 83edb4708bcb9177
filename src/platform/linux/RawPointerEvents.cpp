#include "platform/linux/RawPointerEvents.h"

#include "platform/linux/EventTranslation.h"

namespace mivu::platform::linux {
namespace {

// X numbers the buttons after the wheel from 8 (back, forward, ...); CoreGraphics goes on from
// the center button's 2 without gaps, so X's button 8 is its button 3.
constexpr uint32_t kFirstExtraXButton = 8;
constexpr uint32_t kFirstExtraCGButton = 3;

bool isWheel(uint32_t button) {
    return button >= kXButtonWheelUp && button <= kXButtonWheelRight;
}

uint32_t cgButton(uint32_t xButton) {
    switch (xButton) {
        case kXButtonLeft:
            return kCGMouseButtonLeft;
        case kXButtonRight:
            return kCGMouseButtonRight;
        case kXButtonMiddle:
            return kCGMouseButtonCenter;
        default:
            return xButton - kFirstExtraXButton + kFirstExtraCGButton;
    }
}

uint32_t downType(uint32_t xButton) {
    if (xButton == kXButtonLeft) return kCGEventLeftMouseDown;
    if (xButton == kXButtonRight) return kCGEventRightMouseDown;
    return kCGEventOtherMouseDown;
}

uint32_t upType(uint32_t xButton) {
    if (xButton == kXButtonLeft) return kCGEventLeftMouseUp;
    if (xButton == kXButtonRight) return kCGEventRightMouseUp;
    return kCGEventOtherMouseUp;
}

// One line per wheel click, in the sense the event facility posts them: up and left positive.
EventRecord wheelLine(uint32_t xButton) {
    int32_t vertical = 0;
    int32_t horizontal = 0;
    if (xButton == kXButtonWheelUp) vertical = 1;
    if (xButton == kXButtonWheelDown) vertical = -1;
    if (xButton == kXButtonWheelLeft) horizontal = 1;
    if (xButton == kXButtonWheelRight) horizontal = -1;
    return EventRecord::scrollWheel(kCGScrollEventUnitLine, 2, vertical, horizontal, 0);
}

}  // namespace

std::optional<EventRecord> RawPointerEventTranslator::translate(const RawPointerEvent& event) {
    using Kind = RawPointerEvent::Kind;
    if (event.kind == Kind::Motion) return motion(event.source);
    if (event.button == 0) return std::nullopt;
    if (isWheel(event.button)) {
        if (event.kind == Kind::ButtonPress) return wheelLine(event.button);
        return std::nullopt;
    }
    if (event.kind == Kind::ButtonPress) return press(event.source, event.button);
    return release(event.source, event.button);
}

void RawPointerEventTranslator::forget(uint16_t source) {
    held_.erase(source);
}

EventRecord RawPointerEventTranslator::press(uint16_t source, uint32_t button) {
    held_[source].insert(button);
    return EventRecord::mouse(downType(button), {}, cgButton(button));
}

EventRecord RawPointerEventTranslator::release(uint16_t source, uint32_t button) {
    auto found = held_.find(source);
    if (found != held_.end()) {
        found->second.erase(button);
        if (found->second.empty()) held_.erase(found);
    }
    return EventRecord::mouse(upType(button), {}, cgButton(button));
}

// One button names a drag: the left wins over the right, the right over the others, and of the
// others the lowest (the middle button before the extra ones).
EventRecord RawPointerEventTranslator::motion(uint16_t source) const {
    auto found = held_.find(source);
    if (found == held_.end()) return EventRecord::mouse(kCGEventMouseMoved, {}, kCGMouseButtonLeft);
    const std::set<uint32_t>& held = found->second;
    if (held.count(kXButtonLeft))
        return EventRecord::mouse(kCGEventLeftMouseDragged, {}, kCGMouseButtonLeft);
    if (held.count(kXButtonRight))
        return EventRecord::mouse(kCGEventRightMouseDragged, {}, kCGMouseButtonRight);
    return EventRecord::mouse(kCGEventOtherMouseDragged, {}, cgButton(*held.begin()));
}

}  // namespace mivu::platform::linux
