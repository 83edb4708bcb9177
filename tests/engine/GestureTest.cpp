#include <gtest/gtest.h>
#include <ostream>

#include "engine/EngineFixture.h"
#include "platform/Events.h"

namespace mivu::test {
namespace {

using platform::kCGEventGesture;
using platform::kCGEventLeftMouseDown;
using platform::kCGEventLeftMouseUp;
using platform::kCGEventMouseMoved;
using platform::kCGEventRightMouseDown;
using platform::kCGEventRightMouseUp;
using platform::kCGEventScrollWheel;
using platform::kCGMouseEventClickState;

class GestureTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        delegate->actions = {{PXMGestureTouchDown, PXMCursorActionMove},
                             {PXMGestureTap, PXMCursorActionClick},
                             {PXMGestureFingerDrag, PXMCursorActionScroll},
                             {PXMGestureHoldAndDrag, PXMCursorActionDrag},
                             {PXMGestureSecondaryTap, PXMCursorActionSecondaryClick},
                             {PXMGesturePinch, PXMCursorActionMagnify}};
    }
    int countOf(uint32_t type) const {
        auto types = postedTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
};

TEST_F(GestureTest, TapMovesThenClicks) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5, false}});
    EXPECT_EQ(delegate->gestures, (std::vector<PXMGesture>{PXMGestureTouchDown, PXMGestureTap}));
    ASSERT_EQ(postedTypes(), (std::vector<uint32_t>{kCGEventMouseMoved, kCGEventLeftMouseDown,
                                                    kCGEventLeftMouseUp}));
    EXPECT_EQ(posted()[1].event.location, (platform::Point{960, 540}));
    EXPECT_EQ(posted()[1].event.integerValueField(kCGMouseEventClickState), 1);
}

TEST_F(GestureTest, NoEventsWhenPointerDrivingIsOff) {
    engine->postMouseEvents = false;
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.6, 0.5}});
    frame({{1, 0.6, 0.5, false}});
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(delegate->touchesChanged, 3);
}

TEST_F(GestureTest, SlowTravelBelowTheThresholdStaysATap) {
    frame({{1, 0.5, 0.5}});
    // 0.0001 of 527 mm per frame is 0.05 mm: resting every frame, 10 mm in all.
    for (int i = 1; i <= 200; ++i) frame({{1, 0.5 + i * 0.0001, 0.5}});
    frame({{1, 0.52, 0.5, false}});
    EXPECT_EQ(delegate->gestures.back(), PXMGestureTap);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
}

struct HoldCase {
    double restSeconds;
    PXMGesture expected;
    friend void PrintTo(const HoldCase& c, std::ostream* out) {
        *out << "rest " << c.restSeconds << " s";
    }
};

class HoldTest : public GestureTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, RestingLongerThanTheHoldDurationDrags) {
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.01);
    frame({{1, 0.5, 0.5}});  // starts the rest
    runLoop->advance(GetParam().restSeconds);
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.01);
    frame({{1, 0.6, 0.5}});
    EXPECT_EQ(delegate->gestures.back(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(HoldDuration, HoldTest,
                         ::testing::Values(HoldCase{0.1, PXMGestureHoldAndDrag},
                                           HoldCase{0.05, PXMGestureFingerDrag}));

TEST_F(GestureTest, FirstTouchLiftedInItsFirstUpdateTapsWithoutTouchDown) {
    frame({{1, 0.5, 0.5, false}});
    EXPECT_EQ(delegate->gestures, (std::vector<PXMGesture>{PXMGestureTap}));
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
}

TEST_F(GestureTest, LiftGesturesRunOnceWhileEmptyFramesGoOn) {
    engine->errorResistance = 4;
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5, false}});
    for (int i = 0; i < 6; ++i) frame({});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
    EXPECT_EQ(std::count(delegate->gestures.begin(), delegate->gestures.end(), PXMGestureTap), 1);
}

TEST_F(GestureTest, ActionThreeMovesWhileMovingAndClicksOnceAtTheLift) {
    delegate->actions[PXMGestureTouchDown] = PXMCursorActionMoveAndClickOnLift;
    delegate->actions[PXMGestureFingerDrag] = PXMCursorActionMoveAndClickOnLift;
    delegate->actions[PXMGestureTap] = PXMCursorActionNone;
    frame({{1, 0.2, 0.5}});
    frame({{1, 0.3, 0.5}});
    frame({{1, 0.4, 0.5}});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 0);
    frame({{1, 0.4, 0.5, false}});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
    EXPECT_EQ(countOf(kCGEventMouseMoved), 4);
}

// A 600 mm, 1920 point display: 3.2 points per millimetre, so 60 mm is 0.1 of its width.
struct ProximityCase {
    double secondFingerOffset;
    int secondaryClicks;
    friend void PrintTo(const ProximityCase& c, std::ostream* out) {
        *out << "second finger " << c.secondFingerOffset << " away";
    }
};

class ProximityTest : public GestureTest, public ::testing::WithParamInterface<ProximityCase> {};

TEST_P(ProximityTest, SecondFingerTapWithinSixtyMillimetresRightClicks) {
    delegate->screen->nativePhysicalSize = {600, 337.5};
    double x = 0.5 + GetParam().secondFingerOffset;
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}, {2, x, 0.5}});
    frame({{1, 0.5, 0.5}, {2, x, 0.5, false}});
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(countOf(kCGEventRightMouseDown), GetParam().secondaryClicks);
    EXPECT_EQ(countOf(kCGEventRightMouseUp), GetParam().secondaryClicks);
    if (GetParam().secondaryClicks) {
        EXPECT_FALSE(engine->findTouchWithID(2, kLocation, true)) << "removed at once";
    }
}

INSTANTIATE_TEST_SUITE_P(Radius, ProximityTest,
                         ::testing::Values(ProximityCase{0.05, 1}, ProximityCase{0.099, 1},
                                           ProximityCase{0.101, 0}, ProximityCase{0.2, 0}));

TEST_F(GestureTest, TwoFingersLiftedTogetherBesideARestingFingerDoNotClick) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}, {2, 0.52, 0.5}, {3, 0.48, 0.5}});
    frame({{1, 0.5, 0.5}, {2, 0.52, 0.5, false}, {3, 0.48, 0.5, false}});
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(countOf(kCGEventRightMouseDown), 0);
}

TEST_F(GestureTest, AnEarlierTapIsNoSecondFinger) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5, false}});
    frame({});
    frame({{2, 0.5, 0.5}});
    frame({{2, 0.5, 0.5}});
    frame({{2, 0.5, 0.5, false}});
    EXPECT_EQ(countOf(kCGEventRightMouseDown), 0);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 2);
}

struct TrajectoryCase {
    const char* name;
    platform::Point cursorTo, otherTo;
    bool pinch;
    friend void PrintTo(const TrajectoryCase& c, std::ostream* out) { *out << c.name; }
};

class TwoFingerTest : public GestureTest, public ::testing::WithParamInterface<TrajectoryCase> {};

TEST_P(TwoFingerTest, DivergingFingersPinchParallelOnesScroll) {
    frame({{1, 0.4, 0.4}});
    frame({{1, 0.4, 0.4}, {2, 0.8, 0.4}});
    frame({{1, GetParam().cursorTo.x, GetParam().cursorTo.y},
           {2, GetParam().otherTo.x, GetParam().otherTo.y}});
    bool pinched = engine->identifiedMultitouchGesture() == PXMGesturePinch;
    EXPECT_EQ(pinched, GetParam().pinch);
    EXPECT_EQ(delegate->gestures.back(), GetParam().pinch ? PXMGesturePinch : PXMGestureFingerDrag);
    EXPECT_EQ(countOf(kCGEventGesture) > 0, GetParam().pinch);
    EXPECT_EQ(countOf(kCGEventScrollWheel) > 0, !GetParam().pinch);
}

INSTANTIATE_TEST_SUITE_P(
    Trajectories, TwoFingerTest,
    ::testing::Values(TrajectoryCase{"BothDown", {0.4, 0.5}, {0.8, 0.5}, false},
                      TrajectoryCase{"ApartHorizontally", {0.3, 0.4}, {0.9, 0.4}, true},
                      TrajectoryCase{"OneStill", {0.4, 0.5}, {0.8, 0.4}, false},
                      TrajectoryCase{"Diagonal", {0.45, 0.45}, {0.85, 0.42}, false},
                      TrajectoryCase{"Crossing", {0.45, 0.45}, {0.85, 0.35}, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(GestureTest, PinchMagnifiesByFourTimesTheDistanceChange) {
    frame({{1, 0.4, 0.5}});
    frame({{1, 0.4, 0.5}, {2, 0.6, 0.5}});
    frame({{1, 0.35, 0.5}, {2, 0.65, 0.5}});  // measures only
    frame({{1, 0.3, 0.5}, {2, 0.7, 0.5}});
    frame({{1, 0.3, 0.5, false}, {2, 0.7, 0.5, false}});
    std::vector<std::pair<int64_t, double>> steps;  // phase, magnification
    for (const auto& entry : posted()) {
        if (entry.event.type != kCGEventGesture) continue;
        steps.emplace_back(entry.event.integerValueField(platform::kGesturePhaseField),
                           entry.event.doubleValueField(platform::kGestureMagnificationFields[0]));
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (std::pair<int64_t, double>{1, 0}));
    EXPECT_EQ(steps[1].first, 2);
    EXPECT_NEAR(steps[1].second, 0.4, 1e-9);
    EXPECT_EQ(steps[2], (std::pair<int64_t, double>{8, 0}));
}

TEST_F(GestureTest, WithoutADelegateTouchDownMovesAndClicksOnlyBackgroundWindows) {
    engine->delegate.reset();
    simPlatform->displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
    simPlatform->workspace->frontmost = 100;
    simPlatform->workspace->windows = {{200, std::string("Browser"), {{0, 0}, {1920, 1080}}},
                                       {100, std::string("Editor"), {{0, 0}, {800, 600}}}};
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(postedTypes(), (std::vector<uint32_t>{kCGEventMouseMoved}));
    simPlatform->workspace->windows = {{100, std::string("Editor"), {{0, 0}, {800, 600}}},
                                       {200, std::string("Browser"), {{0, 0}, {1920, 1080}}}};
    frame({{1, 0.5, 0.5, false}});
    frame({{2, 0.5, 0.5}});
    EXPECT_EQ(postedTypes(), (std::vector<uint32_t>{kCGEventMouseMoved, kCGEventLeftMouseDown,
                                                    kCGEventLeftMouseUp, kCGEventMouseMoved,
                                                    kCGEventLeftMouseDown, kCGEventLeftMouseUp}));
}

}  // namespace
}  // namespace mivu::test
