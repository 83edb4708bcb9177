#include "platform/linux/RawPointerEvents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mivu::platform::linux {
namespace {

using Kind = RawPointerEvent::Kind;

constexpr uint16_t kMouse = 11;
constexpr uint16_t kOtherMouse = 12;

RawPointerEvent motion(uint16_t source = kMouse) {
    return {Kind::Motion, source, 0};
}
RawPointerEvent press(uint32_t button, uint16_t source = kMouse) {
    return {Kind::ButtonPress, source, button};
}
RawPointerEvent release(uint32_t button, uint16_t source = kMouse) {
    return {Kind::ButtonRelease, source, button};
}

// What one raw event became: its type and button, or its wheel lines; "-" for none.
std::string describe(const std::optional<EventRecord>& record) {
    if (!record) return "-";
    if (record->type == kCGEventScrollWheel) {
        return "wheel " + std::to_string(record->integerValueField(kCGScrollWheelEventDeltaAxis1)) +
               "," + std::to_string(record->integerValueField(kCGScrollWheelEventDeltaAxis2)) +
               (record->scrollUnit == kCGScrollEventUnitLine ? " lines" : " pixels");
    }
    return std::to_string(record->type) + "/" + std::to_string(record->mouseButton.value_or(99));
}

struct Case {
    const char* name;
    std::vector<RawPointerEvent> events;
    std::vector<std::string> expected;
};

TEST(RawPointerEventTranslatorTest, EachRawEventBecomesThePointerEventOfItsKind) {
    const auto moved = std::to_string(kCGEventMouseMoved) + "/0";
    const auto leftDown = std::to_string(kCGEventLeftMouseDown) + "/0";
    const auto leftUp = std::to_string(kCGEventLeftMouseUp) + "/0";
    const auto leftDragged = std::to_string(kCGEventLeftMouseDragged) + "/0";
    const auto rightDown = std::to_string(kCGEventRightMouseDown) + "/1";
    const auto rightUp = std::to_string(kCGEventRightMouseUp) + "/1";
    const auto rightDragged = std::to_string(kCGEventRightMouseDragged) + "/1";
    const auto other = [](uint32_t type, int button) {
        return std::to_string(type) + "/" + std::to_string(button);
    };
    const std::vector<Case> cases = {
        {"motion", {motion()}, {moved}},
        {"left drag",
         {press(1), motion(), release(1), motion()},
         {leftDown, leftDragged, leftUp, moved}},
        {"right drag",
         {press(3), motion(), release(3), motion()},
         {rightDown, rightDragged, rightUp, moved}},
        {"middle drag",
         {press(2), motion(), release(2)},
         {other(kCGEventOtherMouseDown, 2), other(kCGEventOtherMouseDragged, 2),
          other(kCGEventOtherMouseUp, 2)}},
        {"extra buttons go on from 3",
         {press(8), motion(), release(8), press(9), release(9)},
         {other(kCGEventOtherMouseDown, 3), other(kCGEventOtherMouseDragged, 3),
          other(kCGEventOtherMouseUp, 3), other(kCGEventOtherMouseDown, 4),
          other(kCGEventOtherMouseUp, 4)}},
        {"a wheel click is one line at its press",
         {press(4), release(4), press(5), release(5), press(6), release(6), press(7), release(7)},
         {"wheel 1,0 lines", "-", "wheel -1,0 lines", "-", "wheel 0,1 lines", "-",
          "wheel 0,-1 lines", "-"}},
        {"the wheel makes no drag", {press(5), motion()}, {"wheel -1,0 lines", moved}},
        {"left wins over right, right over middle",
         {press(2), press(3), press(1), motion(), release(1), motion(), release(3), motion()},
         {other(kCGEventOtherMouseDown, 2), rightDown, leftDown, leftDragged, leftUp, rightDragged,
          rightUp, other(kCGEventOtherMouseDragged, 2)}},
        {"one mouse's button does not drag another",
         {press(1, kOtherMouse), motion(kMouse), motion(kOtherMouse), release(1, kOtherMouse),
          motion(kOtherMouse)},
         {leftDown, moved, leftDragged, leftUp, moved}},
        {"a release without its press", {release(1), motion()}, {leftUp, moved}},
        {"button 0 is no button", {press(0), release(0)}, {"-", "-"}},
    };
    for (const auto& c : cases) {
        RawPointerEventTranslator translator;
        std::vector<std::string> made;
        for (const auto& event : c.events) made.push_back(describe(translator.translate(event)));
        EXPECT_EQ(made, c.expected) << c.name;
    }
}

TEST(RawPointerEventTranslatorTest, ADeviceThatWentAwayHoldsNoButton) {
    RawPointerEventTranslator translator;
    translator.translate(press(1));
    translator.translate(press(1, kOtherMouse));
    translator.forget(kMouse);
    EXPECT_EQ(translator.translate(motion())->type, kCGEventMouseMoved);
    EXPECT_EQ(translator.translate(motion(kOtherMouse))->type, kCGEventLeftMouseDragged);
}

}  // namespace
}  // namespace mivu::platform::linux
