#include <gtest/gtest.h>

#include <cmath>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/hid/Recording.h"
#include "platform/sim/SimPlatform.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

using platform::EventRecord;
using platform::Point;

// Bundled recordings played from HID reports through the input module and the engine, without a
// delegate (the engine's own action table), on one 1920 x 1080 point, 527 x 296 mm display.
class GestureReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simulated.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
        PXMCursorUtilities::resetSharedInstance();
    }
    void TearDown() override {
        engine.stop();
        PXMCursorUtilities::resetSharedInstance();
    }

    std::vector<EventRecord> replay(const std::string& name) {
        auto recording = platform::hid::parseRecording(readFile(dataPath("recordings/" + name)));
        EXPECT_TRUE(recording) << recording.error();
        if (!recording) return {};
        for (const auto& device : recording->devices) {
            platform::sim::SimDeviceProperties properties;
            properties.locationID = 0x01100000;
            auto plugged = simulated.hid->plugNew(device.descriptor, properties);
            EXPECT_TRUE(plugged) << plugged.error();
            if (plugged) (*plugged)->scheduleRecording(device, 0);
        }
        testing::internal::CaptureStdout();
        engine.start();
        simulated.runLoop->runUntilIdle(60);
        testing::internal::GetCapturedStdout();
        std::vector<EventRecord> events;
        for (const auto& entry : simulated.events->posted()) events.push_back(entry.event);
        return events;
    }

    static std::vector<uint32_t> typesOf(const std::vector<EventRecord>& events) {
        std::vector<uint32_t> types;
        for (const auto& event : events) types.push_back(event.type);
        return types;
    }
    static std::vector<int64_t> clickStates(const std::vector<EventRecord>& events, uint32_t type) {
        std::vector<int64_t> states;
        for (const auto& event : events) {
            if (event.type == type) states.push_back(event.integerValueField(1));
        }
        return states;
    }
    static std::vector<int64_t> wheel(const std::vector<EventRecord>& events, uint32_t field) {
        std::vector<int64_t> values;
        for (const auto& event : events) {
            if (event.type == 22) values.push_back(event.integerValueField(field));
        }
        return values;
    }
    static void expectNear(Point actual, Point expected) {
        EXPECT_NEAR(actual.x, expected.x, 0.5);
        EXPECT_NEAR(actual.y, expected.y, 0.5);
    }

    platform::sim::SimPlatform simulated;
    PXMTouchInputManager engine;
};

struct ClickCase {
    const char* recording;
    std::vector<int64_t> clickStates;
};

class ClickReplayTest : public GestureReplayTest,
                        public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickReplayTest, TapsClickWithCountedClickStates) {
    auto events = replay(GetParam().recording);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, 5u) << "the touch down moves the pointer first";
    EXPECT_EQ(clickStates(events, 1), GetParam().clickStates);
    EXPECT_EQ(clickStates(events, 2), GetParam().clickStates);
    EXPECT_TRUE(clickStates(events, 3).empty()) << "a quick repeat tap is no secondary click";
    for (const auto& event : events) expectNear(event.location, {960, 540});
}

INSTANTIATE_TEST_SUITE_P(Taps, ClickReplayTest,
                         ::testing::Values(ClickCase{"tap.txt", {1}},
                                           ClickCase{"double-tap.txt", {1, 2}},
                                           ClickCase{"triple-tap.txt", {1, 2, 3}},
                                           ClickCase{"tap-then-empty-reports.txt", {1}}));

TEST_F(GestureReplayTest, TapOnATouchscreenThatKeepsReportingClicksOnce) {
    engine.errorResistance = 4;
    auto events = replay("tap-then-empty-reports.txt");
    EXPECT_EQ(clickStates(events, 1), (std::vector<int64_t>{1}));
    EXPECT_EQ(clickStates(events, 2), (std::vector<int64_t>{1}));
}

// The scroll wheel values of a one-finger scroll: its moving frames, the lift (which scrolls
// nothing itself), then the momentum steps.
struct ScrollPhases {
    std::vector<int64_t> moving;
    std::vector<int64_t> momentum;
};

ScrollPhases splitAtLift(const std::vector<int64_t>& values) {
    auto lift = std::find(values.begin(), values.end(), 0);
    EXPECT_NE(lift, values.end()) << "no lift";
    if (lift == values.end()) return {};
    return {{values.begin(), lift}, {lift + 1, values.end()}};
}

// Momentum repeats the last movement, decaying by 0.985 every 0.01 s, until both components are
// below 0.1; the step that stops it is still posted, with 0.
void expectMomentumFrom(double perFrame, const std::vector<int64_t>& momentum) {
    double translation = perFrame;
    size_t steps = 0;
    while (std::abs(translation) >= 0.1) {
        translation *= 0.985;
        ++steps;
    }
    EXPECT_NEAR(static_cast<double>(momentum.size()), static_cast<double>(steps), 1);
    ASSERT_FALSE(momentum.empty());
    EXPECT_EQ(momentum.front(), static_cast<int64_t>(std::trunc(perFrame * 0.985)));
    EXPECT_EQ(momentum.back(), 0);
    for (size_t i = 1; i < momentum.size(); ++i) {
        EXPECT_LE(std::abs(momentum[i]), std::abs(momentum[i - 1])) << "step " << i;
    }
}

TEST_F(GestureReplayTest, FingerDragScrollsThenCoasts) {
    auto events = replay("drag.txt");
    auto scroll = splitAtLift(wheel(events, 12));
    // 0.2 of 1920 points over 20 frames is 19.2 points a frame; the first report of a touchscreen
    // only teaches its layout, so the first frame is the touch down.
    EXPECT_EQ(scroll.moving, std::vector<int64_t>(19, 19));
    expectMomentumFrom(19.2, scroll.momentum);
    auto vertical = wheel(events, 11);
    EXPECT_TRUE(std::all_of(vertical.begin(), vertical.end(), [](int64_t v) { return v == 0; }));
    EXPECT_TRUE(clickStates(events, 1).empty());
}

TEST_F(GestureReplayTest, FlickScrollsUpwardsAndCoastsFromItsLastMovement) {
    auto events = replay("flick.txt");
    auto scroll = splitAtLift(wheel(events, 11));
    // 0.3 of 1080 points over 5 frames: -64.8 a frame.
    EXPECT_EQ(scroll.moving, std::vector<int64_t>(4, -64));
    expectMomentumFrom(-64.8, scroll.momentum);
}

TEST_F(GestureReplayTest, HoldThenDragPressesDragsAndReleases) {
    auto events = replay("hold-drag.txt");
    auto types = typesOf(events);
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types[0], 5u);
    EXPECT_EQ(types[1], 5u) << "the drag starts by moving to the finger";
    EXPECT_EQ(types[2], 1u);
    EXPECT_EQ(types.back(), 2u);
    EXPECT_TRUE(std::all_of(types.begin() + 3, types.end() - 1, [](uint32_t t) { return t == 6; }));
    EXPECT_EQ(clickStates(events, 1), (std::vector<int64_t>{1}));
    expectNear(events.back().location, {960, 648});
    EXPECT_TRUE(wheel(events, 11).empty());
}

TEST_F(GestureReplayTest, SecondFingerTapRightClicksOnceAtTheRestingFinger) {
    auto events = replay("secondary-tap.txt");
    auto types = typesOf(events);
    ASSERT_EQ(std::count(types.begin(), types.end(), 3u), 1);
    ASSERT_EQ(std::count(types.begin(), types.end(), 4u), 1);
    auto right = std::find(types.begin(), types.end(), 3u) - types.begin();
    expectNear(events[right].location, {960, 540});
    EXPECT_EQ(events[right].mouseButton, 1u);
}

TEST_F(GestureReplayTest, PinchMagnifiesFromBeganToEnded) {
    auto events = replay("pinch.txt");
    std::vector<int64_t> phases;
    double total = 0;
    for (const auto& event : events) {
        if (event.type != 29) continue;
        phases.push_back(event.integerValueField(132));
        total += event.doubleValueField(113);
        EXPECT_EQ(event.integerValueField(50), 248);
        EXPECT_EQ(event.integerValueField(101), 4);
        EXPECT_EQ(event.integerValueField(110), 8);
        EXPECT_EQ(event.doubleValueField(113), event.doubleValueField(118));
    }
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases.front(), 1);
    EXPECT_EQ(phases.back(), 8);
    EXPECT_TRUE(
        std::all_of(phases.begin() + 1, phases.end() - 1, [](int64_t p) { return p == 2; }));
    // The fingers part from 0.1 to 0.3 of the width; the first step only measures.
    EXPECT_NEAR(total, 4 * (0.3 - 0.12), 0.01);
    EXPECT_TRUE(clickStates(events, 1).empty());
}

TEST_F(GestureReplayTest, LostTouchStopsWithoutClickOrMomentum) {
    auto events = replay("lost-touch.txt");
    auto types = typesOf(events);
    EXPECT_EQ(types.front(), 5u);
    EXPECT_TRUE(std::all_of(types.begin() + 1, types.end(), [](uint32_t t) { return t == 22; }));
    auto horizontal = wheel(events, 12);
    ASSERT_FALSE(horizontal.empty());
    EXPECT_NE(horizontal.back(), 0) << "a cancelled touch starts no momentum";
}

}  // namespace
}  // namespace mivu::test
