#include "platform/linux/EventTranslation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace mivu::platform::linux {
namespace {

using A = XInputAction;

EventRecord mouse(uint32_t type, Point at, int64_t clickState = 1,
                  uint32_t button = kCGMouseButtonLeft) {
    auto event = EventRecord::mouse(type, at, button);
    event.setIntegerValueField(kCGMouseEventClickState, clickState);
    return event;
}

EventRecord pixelScroll(int32_t vertical, int32_t horizontal) {
    return EventRecord::scrollWheel(kCGScrollEventUnitPixel, 2, vertical, horizontal, 0);
}

EventRecord magnify(double magnification, int64_t phase) {
    EventRecord event;
    event.type = kCGEventGesture;
    for (uint32_t field : kGestureMagnificationFields)
        event.setDoubleValueField(field, magnification);
    event.setIntegerValueField(kGesturePhaseField, phase);
    return event;
}

std::vector<A> clicks(uint8_t button, int count) {
    std::vector<A> actions;
    for (int i = 0; i < count; ++i) {
        actions.push_back(A::press(button));
        actions.push_back(A::release(button));
    }
    return actions;
}

std::vector<A> withControl(std::vector<A> inner) {
    inner.insert(inner.begin(), A::controlPress());
    inner.push_back(A::controlRelease());
    return inner;
}

struct Step {
    EventRecord event;
    std::vector<A> actions;
};

struct TranslationCase {
    std::string name;
    std::vector<Step> steps;
};

class EventTranslationTest : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(EventTranslationTest, PostsWhatTheTableSays) {
    EventTranslator translator;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const auto& step = GetParam().steps[i];
        EXPECT_EQ(translator.translate(step.event), step.actions) << "step " << i;
    }
}

constexpr auto kLeftDown = kCGEventLeftMouseDown;
constexpr auto kLeftUp = kCGEventLeftMouseUp;

INSTANTIATE_TEST_SUITE_P(
    Table, EventTranslationTest,
    ::testing::Values(TranslationCase{"MovesGoToTheNearestPixel",
                                      {{mouse(kCGEventMouseMoved, {10.4, 20.6}, 0),
                                        {A::motion(10, 21)}},
                                       {mouse(kCGEventMouseMoved, {-3.6, 1e9}, 0),
                                        {A::motion(-4, 32767)}}}},
                      TranslationCase{
                          "AClickPressesAndReleasesAtItsPoint",
                          {{mouse(kLeftDown, {100, 200}), {A::motion(100, 200), A::press(1)}},
                           {mouse(kLeftUp, {100, 200}), {A::motion(100, 200), A::release(1)}}}},
                      TranslationCase{
                          "LaterPressesOfAMultiClickGoWhereTheFirstWent",
                          {{mouse(kLeftDown, {100, 200}, 1), {A::motion(100, 200), A::press(1)}},
                           {mouse(kLeftUp, {100, 200}, 1), {A::motion(100, 200), A::release(1)}},
                           {mouse(kLeftDown, {112, 191}, 2), {A::motion(100, 200), A::press(1)}},
                           {mouse(kLeftUp, {112, 191}, 2), {A::release(1)}},
                           {mouse(kLeftDown, {95, 204}, 3), {A::motion(100, 200), A::press(1)}},
                           {mouse(kLeftUp, {95, 204}, 3), {A::release(1)}},
                           {mouse(kLeftDown, {300, 300}, 1), {A::motion(300, 300), A::press(1)}}}},
                      TranslationCase{
                          "ADoubleClickDragMovesAfterItsPress",
                          {{mouse(kLeftDown, {100, 200}, 1), {A::motion(100, 200), A::press(1)}},
                           {mouse(kLeftUp, {100, 200}, 1), {A::motion(100, 200), A::release(1)}},
                           {mouse(kLeftDown, {104, 203}, 2), {A::motion(100, 200), A::press(1)}},
                           {mouse(kCGEventLeftMouseDragged, {150, 250}, 2), {A::motion(150, 250)}},
                           {mouse(kLeftUp, {150, 250}, 2), {A::motion(150, 250), A::release(1)}}}},
                      TranslationCase{
                          "RightIsButton3AndOtherButtonsAre2",
                          {{mouse(kCGEventRightMouseDown, {5, 5}, 1, kCGMouseButtonRight),
                            {A::motion(5, 5), A::press(3)}},
                           {mouse(kCGEventRightMouseUp, {5, 5}, 1, kCGMouseButtonRight),
                            {A::motion(5, 5), A::release(3)}},
                           {mouse(kCGEventOtherMouseDown, {5, 5}, 1, kCGMouseButtonCenter),
                            {A::motion(5, 5), A::press(2)}},
                           {mouse(kCGEventOtherMouseUp, {5, 5}, 1, 4),
                            {A::motion(5, 5), A::release(2)}}}},
                      // 50 pixels a wheel click, to the nearest click, the rest carried.
                      TranslationCase{"PixelScrollsTurnTheWheelToTheNearestClickAndCarryTheRest",
                                      {{pixelScroll(120, 0), clicks(4, 2)},
                                       {pixelScroll(10, 0), clicks(4, 1)},
                                       {pixelScroll(10, 0), {}},
                                       {pixelScroll(10, 0), {}},
                                       {pixelScroll(20, 0), {}},
                                       {pixelScroll(10, 0), clicks(4, 1)},
                                       {pixelScroll(-40, 0), clicks(5, 1)},
                                       {pixelScroll(-20, 0), clicks(5, 1)}}},
                      TranslationCase{"HorizontalScrollsAreButtons6And7WithTheirOwnRest",
                                      {{pixelScroll(0, 30), clicks(6, 1)},
                                       {pixelScroll(0, -60), clicks(7, 2)},
                                       {pixelScroll(30, -10), clicks(4, 1)},
                                       {pixelScroll(0, 20), clicks(6, 1)}}},
                      TranslationCase{"LineScrollsAreWholeClicks",
                                      {{EventRecord::scrollWheel(kCGScrollEventUnitLine, 2, -2, 1,
                                                                 0),
                                        [] {
                                            auto actions = clicks(5, 2);
                                            auto left = clicks(6, 1);
                                            actions.insert(actions.end(), left.begin(), left.end());
                                            return actions;
                                        }()}}},
                      TranslationCase{"ARunawayScrollIsCappedAndLeavesNoBacklog",
                                      {{pixelScroll(std::numeric_limits<int32_t>::max(), 0),
                                        clicks(4, EventTranslator::kMaxClicksPerEvent)},
                                       {pixelScroll(5, 0), {}}}},
                      TranslationCase{"MagnificationIsControlWheelPerTenth",
                                      {{magnify(0, 1), {}},
                                       {magnify(0.25, 2), withControl(clicks(4, 2))},
                                       {magnify(0.05, 2), withControl(clicks(4, 1))},
                                       {magnify(0.02, 2), {}},
                                       {magnify(-0.13, 2), withControl(clicks(5, 1))},
                                       {magnify(0, 8), {}}}},
                      TranslationCase{"AGestureStartsWithoutTheLastOnesRest",
                                      {{magnify(0, 1), {}},
                                       {magnify(0.09, 2), {}},
                                       {magnify(0, 8), {}},
                                       {magnify(0, 1), {}},
                                       {magnify(0.02, 2), {}},
                                       {magnify(0.08, 2), withControl(clicks(4, 1))}}},
                      TranslationCase{"TenthsAddUpDespiteRounding",
                                      {{magnify(0.1, 2), withControl(clicks(4, 1))},
                                       {magnify(0.1, 2), withControl(clicks(4, 1))},
                                       {magnify(0.1, 2), withControl(clicks(4, 1))},
                                       {magnify(0.3, 2), withControl(clicks(4, 3))}}},
                      TranslationCase{"EventsWithoutPointerMeaningPostNothing",
                                      {{EventRecord{}, {}},
                                       {[] {
                                            EventRecord tapOff;
                                            tapOff.type = 0xFFFFFFFE;
                                            return tapOff;
                                        }(),
                                        {}}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace mivu::platform::linux
