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

// A finger's path, one point a frame every 10 ms, as offsets from (0.5, 0.5) in units of a
// 4096-unit sensor on the 527 x 296 mm display (0.129 mm across, 0.072 mm down), then its lift.
struct PathCase {
    const char* name;
    std::vector<std::pair<double, double>> path;
    std::vector<PXMGesture> gestures;  // performed, repeats of one gesture counted once
    int leftPresses;
    bool scrolls;
    double tolerance = 0.1;  // the jitter tolerance, millimetres
    friend void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<std::pair<double, double>> jitter(int frames, int units) {
    std::vector<std::pair<double, double>> path;
    for (int i = 0; i < frames; ++i) {
        double offset = (i % 2 ? -1 : 1) * (i % 3 ? units : units / 2.0);
        path.emplace_back(offset, -offset);
    }
    return path;
}

std::vector<std::pair<double, double>> line(std::vector<std::pair<double, double>> path, int frames,
                                            double unitsAcross, double unitsDown) {
    auto [x, y] = path.empty() ? std::pair<double, double>{0, 0} : path.back();
    for (int i = 1; i <= frames; ++i) path.emplace_back(x + i * unitsAcross, y + i * unitsDown);
    return path;
}

class PathTest : public GestureTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, TapsClickHoldsHoldAndDragsScroll) {
    engine->stationaryThreshold = GetParam().tolerance;
    auto at = [](std::pair<double, double> units) {
        return std::pair<double, double>{0.5 + units.first / 4096, 0.5 + units.second / 4096};
    };
    frame({{1, 0.5, 0.5}});
    for (const auto& point : GetParam().path) {
        runLoop->advance(0.01);
        auto [x, y] = at(point);
        frame({{1, x, y}});
    }
    runLoop->advance(0.01);
    auto [x, y] = at(GetParam().path.back());
    frame({{1, x, y, false}});
    std::vector<PXMGesture> gestures;
    for (auto gesture : delegate->gestures) {
        if (gestures.empty() || gestures.back() != gesture) gestures.push_back(gesture);
    }
    EXPECT_EQ(gestures, GetParam().gestures);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), GetParam().leftPresses);
    EXPECT_EQ(countOf(kCGEventScrollWheel) > 0, GetParam().scrolls);
}

// The tap radius is 5 mm at the default tolerance of 0.1 mm (39 units across), 9.5 mm at 1 mm;
// the rest radius 1.5 mm (12 units); the fixture's hold lasts 0.08 s.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(PathCase{"TwoUnitsOfJitterEveryFrameTaps",
                               jitter(6, 2),
                               {PXMGestureTouchDown, PXMGestureTap},
                               1,
                               false},
                      PathCase{"RollingFourMillimetresTaps",
                               line({}, 6, 5, 0),
                               {PXMGestureTouchDown, PXMGestureTap},
                               1,
                               false},
                      PathCase{"JitterWhileResting20FramesHolds",
                               jitter(20, 2),
                               {PXMGestureTouchDown, PXMGestureHoldAndDrag, PXMGestureTap},
                               1,
                               false},
                      PathCase{"JitterWhileRestingThenMovingPressesAndDrags",
                               line(jitter(20, 2), 20, 0, 20),
                               {PXMGestureTouchDown, PXMGestureHoldAndDrag},
                               1,
                               false},
                      PathCase{"RollingThenKeepingStillHolds",
                               line(line({}, 3, 10, 0), 12, 0, 0),
                               {PXMGestureTouchDown, PXMGestureHoldAndDrag, PXMGestureTap},
                               1,
                               false},
                      PathCase{"SlowTravelInTinyStepsScrolls",
                               line({}, 60, 2.3, 0),
                               {PXMGestureTouchDown, PXMGestureFingerDrag},
                               0,
                               true},
                      PathCase{"SwipeScrolls",
                               line({}, 10, 0, 40),
                               {PXMGestureTouchDown, PXMGestureFingerDrag},
                               0,
                               true},
                      PathCase{"EightMillimetreRollScrollsAtTheDefaultTolerance",
                               line({}, 6, 10.3, 0),
                               {PXMGestureTouchDown, PXMGestureFingerDrag},
                               0,
                               true},
                      PathCase{"EightMillimetreRollTapsAtATolerance",
                               line({}, 6, 10.3, 0),
                               {PXMGestureTouchDown, PXMGestureTap},
                               1,
                               false,
                               1.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Once the finger leaves its tap radius, the content catches up with it: the scroll steps add up
// to its travel from where it landed, less under a point a step lost to whole pixels.
TEST_F(GestureTest, TheFirstScrollStepCarriesTheTravelWithinTheTapRadius) {
    frame({{1, 0.5, 0.3}});
    for (int i = 1; i <= 10; ++i) {
        runLoop->advance(0.01);
        frame({{1, 0.5, 0.3 + i * 0.004}});  // 1.2 mm, 4.3 points a frame
    }
    int64_t scrolled = 0;
    int steps = 0;
    for (const auto& entry : posted()) {
        if (entry.event.type != kCGEventScrollWheel) continue;
        scrolled += entry.event.integerValueField(platform::kCGScrollWheelEventDeltaAxis1);
        ++steps;
    }
    ASSERT_GT(steps, 0);
    EXPECT_LE(scrolled, 43);
    EXPECT_GT(scrolled, 43 - steps);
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

enum class TwoFingers { pinch, scroll, neither };

struct TrajectoryCase {
    const char* name;
    platform::Point cursorTo, otherTo;
    TwoFingers outcome;
    friend void PrintTo(const TrajectoryCase& c, std::ostream* out) { *out << c.name; }
};

class TwoFingerTest : public GestureTest, public ::testing::WithParamInterface<TrajectoryCase> {};

// Over the two-finger touch so far: the change of the fingers' distance against how far they
// moved together, each beyond 10 mm (twice the tap radius) to decide.
TEST_P(TwoFingerTest, DivergingFingersPinchParallelOnesScroll) {
    frame({{1, 0.4, 0.4}});
    frame({{1, 0.4, 0.4}, {2, 0.8, 0.4}});
    frame({{1, GetParam().cursorTo.x, GetParam().cursorTo.y},
           {2, GetParam().otherTo.x, GetParam().otherTo.y}});
    auto outcome = GetParam().outcome;
    EXPECT_EQ(engine->identifiedMultitouchGesture() == PXMGesturePinch,
              outcome == TwoFingers::pinch);
    EXPECT_EQ(countOf(kCGEventGesture) > 0, outcome == TwoFingers::pinch);
    EXPECT_EQ(countOf(kCGEventScrollWheel) > 0, outcome == TwoFingers::scroll);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trajectories, TwoFingerTest,
    ::testing::Values(
        TrajectoryCase{"BothDown", {0.4, 0.5}, {0.8, 0.5}, TwoFingers::scroll},
        TrajectoryCase{"ApartHorizontally", {0.3, 0.4}, {0.9, 0.4}, TwoFingers::pinch},
        TrajectoryCase{"OneStill", {0.4, 0.5}, {0.8, 0.4}, TwoFingers::scroll},
        TrajectoryCase{"Diagonal", {0.45, 0.45}, {0.85, 0.42}, TwoFingers::scroll},
        // Each frame's directions differ on y, but the pair moved 26 mm across together and
        // their distance changed by 2 mm.
        TrajectoryCase{"TogetherWithATurn", {0.45, 0.45}, {0.85, 0.35}, TwoFingers::scroll},
        // 4 mm apart each (8 mm in all) and 3 mm down together: rolling fingers.
        TrajectoryCase{
            "ApartByLessThanRollingFingers", {0.3924, 0.41}, {0.8076, 0.41}, TwoFingers::neither},
        TrajectoryCase{
            "ApartByMoreThanRollingFingers", {0.389, 0.4}, {0.811, 0.4}, TwoFingers::pinch}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Two fingers that touch and lift: what clicks. The first finger lands at (0.5, 0.5), the
// second 30 mm beside it; frames every 10 ms unless a step says otherwise.
struct Finger {
    int64_t id;
    double x, y;
    bool onSurface = true;
};

struct TouchCase {
    const char* name;
    std::vector<std::pair<double, std::vector<Finger>>> frames;  // seconds before, contacts
    int rightClicks;
    int leftPresses;
    bool secondaryClickEnabled = true;
    friend void PrintTo(const TouchCase& c, std::ostream* out) { *out << c.name; }
};

class TwoFingerTouchTest : public GestureTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TwoFingerTouchTest, ClicksAsTheFingersMeant) {
    if (!GetParam().secondaryClickEnabled) {
        delegate->actions[PXMGestureSecondaryTap] = PXMCursorActionNone;
    }
    for (const auto& [seconds, contacts] : GetParam().frames) {
        runLoop->advance(seconds);
        for (const auto& contact : contacts) {
            engine->updateTouch(contact.id, kLocation, {contact.x, contact.y}, contact.onSurface,
                                true);
        }
        engine->didProcessReportForLocationID(kLocation);
    }
    runLoop->advance(1);
    EXPECT_EQ(countOf(kCGEventRightMouseDown), GetParam().rightClicks);
    EXPECT_EQ(countOf(kCGEventRightMouseUp), GetParam().rightClicks);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), GetParam().leftPresses);
    for (const auto& entry : posted()) {
        if (entry.event.type == kCGEventRightMouseDown) {
            EXPECT_EQ(entry.event.location, (platform::Point{960, 540})) << "at the first finger";
        }
    }
}

constexpr double kBeside = 0.5 + 30.0 / 527;

INSTANTIATE_TEST_SUITE_P(
    Touches, TwoFingerTouchTest,
    ::testing::Values(TouchCase{"TwoFingerTapLiftingTogether",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.01, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.03, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5, false}}}},
                                1,
                                0},
                      TouchCase{"TwoFingerTapReportedOnlyAtItsLift",
                                {{0, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5, false}}}},
                                1,
                                0},
                      TouchCase{"TwoFingerTapTheFirstLiftingFirst",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.04, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5}}},
                                 {0.05, {{2, kBeside, 0.5, false}}}},
                                1,
                                0},
                      TouchCase{"TwoFingerTapTheSecondLiftingFirst",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.04, {{1, 0.5, 0.5}, {2, kBeside, 0.5, false}}},
                                 {0.02, {{1, 0.5, 0.5}}},
                                 {0.02, {{1, 0.5, 0.5, false}}}},
                                1,
                                0},
                      TouchCase{"TwoFingerTapWithSecondaryClickOff",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.03, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5, false}}}},
                                0,
                                0,
                                false},
                      TouchCase{"SecondFingerStaysAfterTheFirstLifts",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.04, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5}}},
                                 {0.2, {{2, kBeside, 0.5}}},
                                 {0.01, {{2, kBeside, 0.5, false}}}},
                                0,
                                0},
                      TouchCase{"TwoFingersRestingLongerThanATap",
                                {{0, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.2, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.2, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.01, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5, false}}}},
                                0,
                                0},
                      TouchCase{"SecondFingerLandingLateAndLiftingTogether",
                                {{0, {{1, 0.5, 0.5}}},
                                 {0.2, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.03, {{1, 0.5, 0.5, false}, {2, kBeside, 0.5, false}}}},
                                0,
                                0},
                      TouchCase{"RestingFingersLiftAfterASecondFingerTapClicksNothing",
                                {{0, {{1, 0.5, 0.5}}},
                                 {0.3, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.05, {{1, 0.5, 0.5}, {2, kBeside, 0.5, false}}},
                                 {0.01, {{1, 0.5, 0.5}}},
                                 {0.2, {{1, 0.5, 0.5, false}}}},
                                1,
                                0},
                      TouchCase{"HeldFingerAndASecondMovingTogetherPressNothing",
                                {{0, {{1, 0.5, 0.5}}},
                                 {0.01, {{1, 0.5, 0.5}}},
                                 {0.2, {{1, 0.5, 0.5}}},
                                 {0.01, {{1, 0.5, 0.5}, {2, kBeside, 0.5}}},
                                 {0.01, {{1, 0.5, 0.55}, {2, kBeside, 0.55}}},
                                 {0.01, {{1, 0.5, 0.6}, {2, kBeside, 0.6}}},
                                 {0.01, {{1, 0.5, 0.6, false}, {2, kBeside, 0.6, false}}}},
                                0,
                                0}),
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
