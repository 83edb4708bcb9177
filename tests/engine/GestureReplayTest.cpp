#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>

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

    // Plugs in every device of a recording, each a touchscreen of its own (0x01100000,
    // 0x01200000, ...), its reports due from `startTime` on.
    void plugRecording(const std::string& name, double startTime = 0) {
        auto recording = platform::hid::parseRecording(readFile(dataPath("recordings/" + name)));
        ASSERT_TRUE(recording) << recording.error();
        uint32_t location = kFirstLocation;
        for (const auto& device : recording->devices) {
            platform::sim::SimDeviceProperties properties;
            properties.locationID = location;
            location += 0x00100000;
            auto plugged = simulated.hid->plugNew(device.descriptor, properties);
            ASSERT_TRUE(plugged) << plugged.error();
            (*plugged)->scheduleRecording(device, startTime);
            devices.push_back(*plugged);
        }
    }

    // Unplugs the device plugged `index`-th and lets its removal be reported.
    void unplug(size_t index) {
        simulated.hid->unplug(devices.at(index));
        simulated.runLoop->advance(0);
    }

    std::vector<EventRecord> replay(const std::string& name) {
        plugRecording(name);
        start();
        runUntilIdle();
        return posted();
    }

    // The recording that ends mid-drag, its last report at 0.45 s, played until just after it:
    // half a second after it the silent touchscreen's finger would end by itself.
    std::vector<EventRecord> replayCutOff() {
        plugRecording("drag-cut-off.txt");
        start();
        testing::internal::CaptureStdout();
        simulated.runLoop->advance(0.5);
        testing::internal::GetCapturedStdout();
        return posted();
    }

    void start() {
        testing::internal::CaptureStdout();
        engine.start();
        testing::internal::GetCapturedStdout();
    }
    void runUntilIdle() {
        testing::internal::CaptureStdout();
        simulated.runLoop->runUntilIdle(60);
        testing::internal::GetCapturedStdout();
    }
    std::vector<EventRecord> posted() const {
        std::vector<EventRecord> events;
        for (const auto& entry : simulated.events->posted()) events.push_back(entry.event);
        return events;
    }
    // Virtual time of each posted event.
    std::vector<double> postedTimes() const {
        std::vector<double> times;
        for (const auto& entry : simulated.events->posted()) times.push_back(entry.time);
        return times;
    }

    static std::vector<uint32_t> typesOf(const std::vector<EventRecord>& events) {
        std::vector<uint32_t> types;
        for (const auto& event : events) types.push_back(event.type);
        return types;
    }
    static std::vector<int64_t> clickStates(const std::vector<EventRecord>& events, uint32_t type) {
        std::vector<int64_t> states;
        for (const auto& event : events) {
            if (event.type == type)
                states.push_back(event.integerValueField(platform::kCGMouseEventClickState));
        }
        return states;
    }
    static std::vector<int64_t> wheel(const std::vector<EventRecord>& events, uint32_t field) {
        std::vector<int64_t> values;
        for (const auto& event : events) {
            if (event.type == platform::kCGEventScrollWheel)
                values.push_back(event.integerValueField(field));
        }
        return values;
    }
    static void expectNear(Point actual, Point expected) {
        EXPECT_NEAR(actual.x, expected.x, 0.5);
        EXPECT_NEAR(actual.y, expected.y, 0.5);
    }

    static constexpr uint32_t kFirstLocation = 0x01100000;
    platform::sim::SimPlatform simulated;
    PXMTouchInputManager engine;
    std::vector<std::shared_ptr<platform::sim::SimHIDDevice>> devices;
};

struct ClickCase {
    const char* recording;
    std::vector<int64_t> clickStates;
    friend void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.recording; }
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
                                           ClickCase{"tap-then-empty-reports.txt", {1}},
                                           // The lift comes three times: still one tap.
                                           ClickCase{"repeated-lift.txt", {1}}));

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
        if (event.type != platform::kCGEventGesture) continue;
        phases.push_back(event.integerValueField(platform::kGesturePhaseField));
        total += event.doubleValueField(platform::kGestureMagnificationFields[0]);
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

// Event types and fields of the posted events.
constexpr uint32_t kLeftMouseDown = 1, kLeftMouseUp = 2, kRightMouseDown = 3, kMouseMoved = 5,
                   kLeftMouseDragged = 6, kScrollWheel = 22, kGesture = 29;
constexpr uint32_t kGesturePhase = 132;
constexpr int64_t kMagnifyEnded = 8;

size_t indexOfMagnifyEnd(const std::vector<EventRecord>& events) {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].type == kGesture && events[i].integerValueField(kGesturePhase) == 8) return i;
    }
    return events.size();
}

class PinchLiftTest : public GestureReplayTest,
                      public ::testing::WithParamInterface<const char*> {};

// Both fingers of a pinch lift in one frame, which stops the pinch before the lift is decided:
// the lift must not scroll, coast or click as a one-finger lift would.
TEST_P(PinchLiftTest, LiftingBothFingersPostsTheMagnifyEndAndNothingElse) {
    auto events = replay(GetParam());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, kGesture);
    EXPECT_EQ(events.back().integerValueField(kGesturePhase), kMagnifyEnded);
    EXPECT_EQ(indexOfMagnifyEnd(events), events.size() - 1) << "one magnify end, last";
    EXPECT_TRUE(clickStates(events, kLeftMouseDown).empty());
}

INSTANTIATE_TEST_SUITE_P(Recordings, PinchLiftTest,
                         ::testing::Values("pinch.txt", "pinch-after-scroll.txt"));

TEST_F(GestureReplayTest, PinchAfterAScrollScrollsOnlyBeforeTheMagnification) {
    auto events = replay("pinch-after-scroll.txt");
    auto types = typesOf(events);
    auto firstGesture = std::find(types.begin(), types.end(), kGesture);
    ASSERT_NE(firstGesture, types.end());
    EXPECT_GT(std::count(types.begin(), firstGesture, kScrollWheel), 0);
    EXPECT_EQ(std::count(firstGesture, types.end(), kScrollWheel), 0);
}

TEST_F(GestureReplayTest, ASecondFingerLandingBesideAMovingOneScrollsOnInParallel) {
    auto events = replay("second-finger-while-scrolling.txt");
    auto types = typesOf(events);
    EXPECT_EQ(std::count(types.begin(), types.end(), kGesture), 0) << "no pinch";
    auto scroll = splitAtLift(wheel(events, 11));
    // 0.19 of 1080 points from where it landed, the second finger landing halfway: the steps
    // carry the whole travel, the first one from the landing point once the finger left its tap
    // radius, each losing less than a point to whole pixels.
    ASSERT_FALSE(scroll.moving.empty());
    int64_t travelled = std::accumulate(scroll.moving.begin(), scroll.moving.end(), int64_t{0});
    EXPECT_LE(travelled, 205);
    EXPECT_GT(travelled, 205 - static_cast<int64_t>(scroll.moving.size()));
    for (auto delta : scroll.moving) EXPECT_GE(delta, 9) << "scrolls down all along";
    EXPECT_FALSE(scroll.momentum.empty()) << "and coasts at the lift";
}

TEST_F(GestureReplayTest, APinchEndsWhenItsExtraFingerLiftsFirst) {
    auto events = replay("pinch-extra-lifts-first.txt");
    auto times = postedTimes();
    size_t end = indexOfMagnifyEnd(events);
    ASSERT_LT(end, events.size()) << "the magnification ends";
    // Finger 2 lifts in the report at 0.24 s; finger 1 moves on from 0.25 s and lifts at 0.35 s.
    EXPECT_NEAR(times[end], 0.24, 1e-9);
    for (size_t i = 0; i < end; ++i) EXPECT_NE(events[i].type, kScrollWheel) << "event " << i;
    auto types = typesOf(events);
    EXPECT_EQ(std::count(types.begin(), types.end(), kRightMouseDown), 0)
        << "the pinch's own finger is no secondary tap";
    EXPECT_GT(std::count(types.begin() + end, types.end(), kScrollWheel), 0)
        << "the remaining finger scrolls on";
    EXPECT_LE(times.back(), 0.35 + 1e-9) << "the lift after a pinch does not coast";
}

TEST_F(GestureReplayTest, SecondFingerTapOnATouchscreenThatReportsLiftedSlotsRightClicksOnce) {
    auto events = replay("secondary-tap-repeated-lift.txt");
    auto types = typesOf(events);
    EXPECT_EQ(std::count(types.begin(), types.end(), kRightMouseDown), 1);
    EXPECT_TRUE(clickStates(events, kLeftMouseDown).empty())
        << "the resting finger's lift would click on the menu just opened";
}

TEST_F(GestureReplayTest, UnpluggedMidDragReleasesTheButtonWhereThePointerIs) {
    auto events = replayCutOff();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().type, kLeftMouseDragged) << "the recording ends mid-drag";
    Point pointer = events.back().location;
    unplug(0);
    runUntilIdle();
    events = posted();
    ASSERT_EQ(events.back().type, kLeftMouseUp);
    expectNear(events.back().location, pointer);
    EXPECT_TRUE(engine.touchSet.empty());

    // Plugged in again, a tap clicks instead of carrying on the drag.
    size_t before = events.size();
    plugRecording("tap.txt", simulated.runLoop->now() + 1);
    runUntilIdle();
    events = posted();
    std::vector<uint32_t> tapTypes;
    for (size_t i = before; i < events.size(); ++i) tapTypes.push_back(events[i].type);
    EXPECT_EQ(tapTypes, (std::vector<uint32_t>{kMouseMoved, kLeftMouseDown, kLeftMouseUp}));
    EXPECT_EQ(events.back().integerValueField(1), 1);
}

TEST_F(GestureReplayTest, AnUnpluggedTouchscreensTouchDrivesNoOtherTouchscreensTap) {
    plugRecording("two-screens-drag-then-tap.txt");
    start();
    // The first touchscreen's reports stop at 0.36 s, mid-drag; the second taps from 1.0 s.
    simulated.runLoop->advance(0.6);
    size_t unplugged = posted().size();
    unplug(0);
    runUntilIdle();
    auto events = posted();
    ASSERT_GT(events.size(), unplugged);
    EXPECT_EQ(events[unplugged].type, kLeftMouseUp) << "the drag ends at the unplug";
    std::vector<uint32_t> tapTypes;
    for (size_t i = unplugged; i < events.size(); ++i) tapTypes.push_back(events[i].type);
    EXPECT_EQ(tapTypes,
              (std::vector<uint32_t>{kLeftMouseUp, kMouseMoved, kLeftMouseDown, kLeftMouseUp}));
    expectNear(events.back().location, {0.8 * 1920, 0.2 * 1080});
    EXPECT_EQ(events.back().integerValueField(1), 1);
}

TEST_F(GestureReplayTest, StoppingMidDragReleasesTheButton) {
    auto events = replayCutOff();
    ASSERT_EQ(events.back().type, kLeftMouseDragged);
    engine.stop();
    EXPECT_EQ(posted().back().type, kLeftMouseUp);
    ASSERT_FALSE(engine.touchSet.empty());
    for (const auto& touch : engine.touchSet) EXPECT_EQ(touch->phase, PXMTouchPhaseCancelled);
}

TEST_F(GestureReplayTest, StoppingDuringMomentumEndsIt) {
    plugRecording("flick.txt");
    start();
    simulated.runLoop->advance(0.3);  // the lift is at 0.16 s
    ASSERT_TRUE(PXMCursorUtilities::sharedInstance().momentumScrollTimer.isActive());
    engine.stop();
    EXPECT_FALSE(PXMCursorUtilities::sharedInstance().momentumScrollTimer.isActive());
}

// A tolerance near the largest integer must not overflow into cancelling every touch.
class ExtremeErrorResistanceTest : public GestureReplayTest,
                                   public ::testing::WithParamInterface<int64_t> {};

TEST_P(ExtremeErrorResistanceTest, TapStillClicks) {
    engine.errorResistance = GetParam();
    auto events = replay("tap.txt");
    EXPECT_EQ(clickStates(events, kLeftMouseDown), (std::vector<int64_t>{1}));
    EXPECT_EQ(clickStates(events, kLeftMouseUp), (std::vector<int64_t>{1}));
}

INSTANTIATE_TEST_SUITE_P(Tolerances, ExtremeErrorResistanceTest,
                         ::testing::Values(std::numeric_limits<int64_t>::max(),
                                           std::numeric_limits<int64_t>::max() - 1,
                                           int64_t{1} << 62),
                         [](const auto& tolerance) {
                             if (tolerance.param == std::numeric_limits<int64_t>::max()) {
                                 return std::string("Largest");
                             }
                             if (tolerance.param == std::numeric_limits<int64_t>::max() - 1) {
                                 return std::string("OneBelowTheLargest");
                             }
                             return "TwoToThe" +
                                    std::to_string(
                                        std::bit_width(static_cast<uint64_t>(tolerance.param)) - 1);
                         });

}  // namespace
}  // namespace mivu::test
