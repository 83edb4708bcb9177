/*
 * Drives the shared cursor utilities and checks the events they post to the simulated event
 * facility. A test calls the cursor, advances the run loop where click timing or momentum matters,
 * and compares the recorded events with ones built by the small helpers below. Tests that care
 * about one later action clear the record first, so that setup events do not count. Click count,
 * drag state, momentum timer and pinch state live in the one shared object, so several tests check
 * how one kind of action ends or spares another.
 */
#include "output/PXMCursorUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "OutputFixture.h"

namespace mivu::test {
namespace {

using platform::EventRecord;
using platform::Point;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint64_t kBegan = platform::kTouchPhaseBegan;
constexpr uint64_t kMoved = platform::kTouchPhaseMoved;
constexpr uint64_t kStationary = platform::kTouchPhaseStationary;
constexpr uint64_t kEnded = platform::kTouchPhaseEnded;
constexpr uint64_t kCancelled = platform::kTouchPhaseCancelled;

// Builds an expected event the way the cursor is expected to post it, with the click state written
// as an integer field. The field is set even when the state is 0, as for plain moves.
EventRecord mouse(uint32_t type, Point at, int64_t clickState,
                  uint32_t button = platform::kCGMouseButtonLeft) {
    auto event = EventRecord::mouse(type, at, button);
    event.setIntegerValueField(platform::kCGMouseEventClickState, clickState);
    return event;
}
EventRecord press(Point at, int64_t clickState) {
    return mouse(platform::kCGEventLeftMouseDown, at, clickState);
}
EventRecord release(Point at, int64_t clickState) {
    return mouse(platform::kCGEventLeftMouseUp, at, clickState);
}
EventRecord moved(Point at) {
    return mouse(platform::kCGEventMouseMoved, at, 0);
}
EventRecord dragged(Point at, int64_t clickState) {
    return mouse(platform::kCGEventLeftMouseDragged, at, clickState);
}

class CursorTest : public OutputTest {
  protected:
    // Bound while the fixture is constructed, before SetUp resets the shared instance. The tests
    // therefore depend on a reset leaving the object at the same address, which the first test
    // compares.
    PXMCursorUtilities& cursor = PXMCursorUtilities::sharedInstance();

    // Drops the recorded times and returns a fresh copy on each call. Keep the result in a local
    // before holding a reference to one of its elements.
    std::vector<EventRecord> posted() const {
        std::vector<EventRecord> records;
        for (const auto& each : events->posted()) records.push_back(each.event);
        return records;
    }
    // Click states of the presses posted so far.
    std::vector<int64_t> pressClickStates() const {
        // Releases repeat the state of their press, so counting presses alone gives one entry per
        // click.
        std::vector<int64_t> states;
        for (const auto& event : posted()) {
            if (event.type == platform::kCGEventLeftMouseDown) {
                states.push_back(event.integerValueField(platform::kCGMouseEventClickState));
            }
        }
        return states;
    }
    // Wheel 1 of every posted scroll-wheel event.
    std::vector<int64_t> verticalWheels() const {
        std::vector<int64_t> wheels;
        for (const auto& event : posted()) {
            if (event.type == platform::kCGEventScrollWheel) {
                wheels.push_back(event.integerValueField(platform::kCGScrollWheelEventDeltaAxis1));
            }
        }
        return wheels;
    }
};

TEST_F(CursorTest, SharedInstanceIsOneObjectWithTheInitialValues) {
    EXPECT_EQ(&PXMCursorUtilities::sharedInstance(), &cursor);
    EXPECT_EQ(cursor.cursorClickCount, 0);
    EXPECT_EQ(cursor.locationOfLastClick, (Point{0, 0}));
    EXPECT_FALSE(cursor.isLeftMouseDown);
    EXPECT_FALSE(cursor.momentumScrollTimer.isActive());
    EXPECT_FALSE(cursor.isMagnifying);
    EXPECT_EQ(cursor.lastPinchDistance, 0);
    EXPECT_EQ(cursor.doubleClickTolerance, 0);
}

TEST_F(CursorTest, CurrentCursorLocationIsThePointersPosition) {
    events->setCurrentLocation({812.5, -140});
    EXPECT_EQ(cursor.currentCursorLocation(), (Point{812.5, -140}));
}

// ---- Clicks

TEST_F(CursorTest, ClickPostsPressAndReleaseWithTheClickStateAndRemembersIt) {
    // Moves the clock off 0, so that the recorded click time of 3 cannot be mistaken for the
    // initial value.
    runLoop->advance(3);
    cursor.performClickAt({640, 360});
    EXPECT_THAT(posted(), ElementsAre(press({640, 360}, 1), release({640, 360}, 1)));
    EXPECT_EQ(cursor.timeOfLastClick, 3);
    EXPECT_EQ(cursor.locationOfLastClick, (Point{640, 360}));
}

struct TimingCase {
    const char* name;
    // A case with n gaps makes n + 1 clicks, so expectedStates holds one entry more than gaps.
    std::vector<double> gaps;  // seconds before each click after the first
    std::vector<int64_t> expectedStates;
    friend void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }
};

class ClickTimingTest : public CursorTest, public ::testing::WithParamInterface<TimingCase> {};

// All clicks fall on one spot, which leaves time as the only reason for a count to restart. With
// an interval of 0.5, gaps of 0.2, 0.51 and 0.2 give 1, 2, 1, 2: the second gap is too long and
// starts again at 1. A gap of exactly 0.5 still counts, and a fourth quick click wraps from 3 to
// 1.
TEST_P(ClickTimingTest, CountsClicksWithinTheDoubleClickInterval) {
    events->setDoubleClickInterval(0.5);
    cursor.performClickAt({200, 200});
    for (double gap : GetParam().gaps) {
        runLoop->advance(gap);
        cursor.performClickAt({200, 200});
    }
    EXPECT_EQ(pressClickStates(), GetParam().expectedStates);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, ClickTimingTest,
    ::testing::Values(
        TimingCase{"QuickClicksCycleThroughThree", {0.2, 0.2, 0.2, 0.2, 0.2}, {1, 2, 3, 1, 2, 3}},
        TimingCase{"SlowClicksStayAtOne", {0.6, 0.6}, {1, 1, 1}},
        TimingCase{"ExactlyTheIntervalStillCounts", {0.5}, {1, 2}},
        TimingCase{"PauseRestartsTheCount", {0.2, 0.51, 0.2}, {1, 2, 1, 2}}),
    CaseName());

struct DistanceCase {
    const char* name;
    Point second;
    int64_t expectedSecondState;
    friend void PrintTo(const DistanceCase& c, std::ostream* out) { *out << c.name; }
};

class ClickDistanceTest : public CursorTest, public ::testing::WithParamInterface<DistanceCase> {};

// The tolerance applies to x and y separately and includes its limit. From {500, 400}, the point
// {515, 415} is about 21.2 away in a straight line, yet 15 on each axis, so it counts as a second
// click at tolerance 20. The cases 30 to the right and 30 to the left check that the sign of the
// offset does not matter.
TEST_P(ClickDistanceTest, CountsClicksWithinTheTolerancePerAxis) {
    cursor.doubleClickTolerance = 20;
    cursor.performClickAt({500, 400});
    // Short enough to stay within the double-click interval, so that distance decides the outcome.
    runLoop->advance(0.1);
    cursor.performClickAt(GetParam().second);
    EXPECT_THAT(pressClickStates(), ElementsAre(1, GetParam().expectedSecondState));
}

INSTANTIATE_TEST_SUITE_P(Tolerance, ClickDistanceTest,
                         ::testing::Values(DistanceCase{"ThirtyToTheRight", {530, 400}, 1},
                                           DistanceCase{"ThirtyToTheLeft", {470, 400}, 1},
                                           DistanceCase{"ThirtyDown", {500, 430}, 1},
                                           DistanceCase{"ExactlyTheTolerance", {520, 380}, 2},
                                           DistanceCase{"DiagonalWithinPerAxis", {515, 415}, 2}),
                         CaseName());

TEST_F(CursorTest, FirstClickCountsOneAtTheStartOfTheClock) {
    // At clock 0 and at the initial last-click location, only the time since the (never
    // happened) last click can reset a count left at 1.
    cursor.doubleClickTolerance = 5;
    // Without a reset, this count would step to 2 and the press would carry click state 2.
    cursor.cursorClickCount = 1;
    cursor.performClickAt({0, 0});
    EXPECT_THAT(pressClickStates(), ElementsAre(1));
}

TEST_F(CursorTest, SecondaryClickPostsRightPressAndRelease) {
    cursor.performSecondaryClickAt({33, 44});
    EXPECT_THAT(
        posted(),
        ElementsAre(
            mouse(platform::kCGEventRightMouseDown, {33, 44}, 1, platform::kCGMouseButtonRight),
            mouse(platform::kCGEventRightMouseUp, {33, 44}, 1, platform::kCGMouseButtonRight)));
    // A secondary click carries state 1 but leaves the count kept for left clicks alone.
    EXPECT_EQ(cursor.cursorClickCount, 0);
}

// ---- Moves and drags

TEST_F(CursorTest, MovePostsAMouseMovedEventWithClickStateZero) {
    cursor.moveCursorTo({10, 20});
    EXPECT_THAT(posted(), ElementsAre(moved({10, 20})));
}

// Beginning a drag posts a move to the start point and then the press. Moved and stationary phases
// both post a drag event. The location passed with the ended phase is ignored: the release lands
// at {130, 115}, the last dragged point, and not at {999, 999}.
TEST_F(CursorTest, DragPressesMovesAndReleasesTheLeftButton) {
    cursor.dragCursorTo({100, 100}, kBegan);
    cursor.dragCursorTo({120, 110}, kMoved);
    cursor.dragCursorTo({130, 115}, kStationary);
    EXPECT_TRUE(cursor.isLeftMouseDown);
    cursor.dragCursorTo({999, 999}, kEnded);
    EXPECT_FALSE(cursor.isLeftMouseDown);
    EXPECT_THAT(posted(),
                ElementsAre(moved({100, 100}), press({100, 100}, 1), dragged({120, 110}, 1),
                            dragged({130, 115}, 1), release({130, 115}, 1)));
}

// No press has been posted, so a release here would be unpaired; each of the three ways to end a
// drag must do nothing.
TEST_F(CursorTest, DragEndWithoutADragPostsNothing) {
    cursor.dragCursorTo({100, 100}, kCancelled);
    cursor.dragCursorTo({100, 100}, kEnded);
    cursor.stopDraggingCursor();
    EXPECT_THAT(posted(), IsEmpty());
}

// A drag start takes part in click counting: 0.2 seconds after a click at the same place its press
// carries state 2, and the drag events that follow keep that 2. It does not count as a click
// itself, so the time of the last click stays at 0 and does not become 0.2.
TEST_F(CursorTest, DragAfterATapAtThePlaceIsADoubleClickDrag) {
    cursor.performClickAt({300, 300});
    runLoop->advance(0.2);
    cursor.dragCursorTo({300, 300}, kBegan);
    EXPECT_THAT(pressClickStates(), ElementsAre(1, 2));
    // The drag start leaves the last click where it was.
    EXPECT_EQ(cursor.timeOfLastClick, 0);
    cursor.dragCursorTo({320, 300}, kMoved);
    EXPECT_EQ(posted().back(), dragged({320, 300}, 2));
}

TEST_F(CursorTest, StopDraggingReleasesAtThePointersCurrentLocation) {
    cursor.dragCursorTo({100, 100}, kBegan);
    // Moves the pointer without a drag call, so a release at {400, 300} can only come from reading
    // the pointer's position and not from the drag's start.
    events->setCurrentLocation({400, 300});
    events->clearPosted();
    cursor.stopDraggingCursor();
    EXPECT_THAT(posted(), ElementsAre(release({400, 300}, 1)));
}

// The order matters: the release is posted at the old position before the pointer moves, so the
// dragged item is dropped where it was.
TEST_F(CursorTest, MoveEndsADragBeforeMoving) {
    cursor.dragCursorTo({100, 100}, kBegan);
    events->clearPosted();
    cursor.moveCursorTo({50, 60});
    EXPECT_THAT(posted(), ElementsAre(release({100, 100}, 1), moved({50, 60})));
}

TEST_F(CursorTest, ClickLeavesADragInProgress) {
    cursor.dragCursorTo({100, 100}, kBegan);
    events->clearPosted();
    cursor.performClickAt({100, 100});
    EXPECT_TRUE(cursor.isLeftMouseDown);
    // Just the click's own press and release. A drag ended first would have put a release at the
    // front.
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_EQ(posted().front().type, platform::kCGEventLeftMouseDown);
}

// ---- Scrolling

struct WheelCase {
    const char* name;
    // The axes swap on the way out: y becomes wheel 1 and x becomes wheel 2.
    Point delta;
    int64_t wheel1;
    int64_t wheel2;
    friend void PrintTo(const WheelCase& c, std::ostream* out) { *out << c.name; }
};

class ScrollWheelTest : public CursorTest, public ::testing::WithParamInterface<WheelCase> {};

// Fractions are cut off, not rounded: {0.6, -3.9} gives wheel 1 = -3 and wheel 2 = 0. Values too
// large for 32 bits stop at the nearest limit, infinity included, and NaN becomes 0. The limits
// are needed because converting such a double straight to an integer is undefined in C++.
TEST_P(ScrollWheelTest, PostsTwoPixelWheelsTruncatedTowardZero) {
    cursor.scroll(GetParam().delta, kMoved);
    EXPECT_THAT(posted(),
                ElementsAre(EventRecord::scrollWheel(platform::kCGScrollEventUnitPixel, 2,
                                                     GetParam().wheel1, GetParam().wheel2, 0)));
    ASSERT_EQ(posted().size(), 1u);
    // The comparison above builds its expectation with the same factory function, so this one
    // spells out the fields: the two wheels and no third axis.
    EXPECT_EQ(posted()[0].integerFields,
              (std::map<uint32_t, int64_t>{
                  {platform::kCGScrollWheelEventDeltaAxis1, GetParam().wheel1},
                  {platform::kCGScrollWheelEventDeltaAxis2, GetParam().wheel2}}));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Widened to 64 bits to match the type of the event's integer fields.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Deltas, ScrollWheelTest,
    ::testing::Values(WheelCase{"Fractions", {0.6, -3.9}, -3, 0},
                      WheelCase{"BothAxes", {2.9, 7.99}, 7, 2},
                      WheelCase{"BelowOne", {-0.99, 0.99}, 0, 0},
                      WheelCase{"BeyondTheWheelRange", {1e12, -1e12}, kInt32Min, kInt32Max},
                      WheelCase{"NotANumberOrInfinite", {kNaN, kInf}, kInt32Max, 0}),
    CaseName());

TEST_F(CursorTest, ScrollEndsADragFirst) {
    cursor.dragCursorTo({100, 100}, kBegan);
    events->clearPosted();
    cursor.scroll({0, 5}, kMoved);
    ASSERT_EQ(posted().size(), 2u);
    EXPECT_EQ(posted()[0], release({100, 100}, 1));
    EXPECT_EQ(posted()[1].type, platform::kCGEventScrollWheel);
}

// The wheel values the momentum posts after a last delta of `start`: it decays by 0.985 every
// step, is truncated for posting, and ends with the step that falls below 0.1.
std::vector<int64_t> decaySequence(double start) {
    // Decays before recording, so the first entry for a start of 10 is 9 (from 9.85). The test at
    // the bottom of the loop keeps the final step below 0.1 in the list.
    std::vector<int64_t> wheels;
    double translation = start;
    do {
        translation *= 0.985;
        wheels.push_back(static_cast<int64_t>(translation));
    } while (std::abs(translation) >= 0.1);
    return wheels;
}

// The ended call carries a zero delta, so the momentum takes its speed from the moved call before
// it. From 10, the seventh step is about 8.996 and is posted as 8. The 305th step is the first
// below 0.1 and also the last one posted.
TEST_F(CursorTest, MomentumDecaysEveryHundredthOfASecondAndStops) {
    cursor.scroll({0, 10}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    events->clearPosted();

    // Far beyond the expected end at 3.05 seconds, so a timer that failed to stop would show up as
    // extra events.
    runLoop->advance(10);

    auto wheels = verticalWheels();
    EXPECT_EQ(wheels, decaySequence(10));
    ASSERT_EQ(wheels.size(), 305u);
    EXPECT_THAT(std::vector<int64_t>(wheels.begin(), wheels.begin() + 7),
                ElementsAre(9, 9, 9, 9, 9, 9, 8));
    // 10 × 0.985^153 is the first value below 1.
    EXPECT_EQ(wheels[151], 1);
    // Index 151 is step 152, where the value is still about 1.005.
    EXPECT_EQ(wheels[152], 0);
    // The first step comes one interval after the scroll ended, not at once.
    EXPECT_EQ(events->posted().front().time, 0.01);
    // 305 steps of 0.01 seconds; the tolerance allows for rounding in the event times.
    EXPECT_NEAR(events->posted().back().time, 3.05, 1e-9);
    EXPECT_FALSE(cursor.momentumScrollTimer.isActive());
    // Checks the run loop itself, so that no timer is left behind besides the one the cursor
    // knows.
    EXPECT_FALSE(runLoop->nextTimerTime());
}

TEST_F(CursorTest, MomentumRepeatsTheHorizontalDeltaToo) {
    cursor.scroll({-4, 0}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    events->clearPosted();
    runLoop->advance(0.03);
    std::vector<int64_t> horizontal;
    for (const auto& event : posted()) {
        horizontal.push_back(event.integerValueField(platform::kCGScrollWheelEventDeltaAxis2));
    }
    // The three steps are -3.94, about -3.88 and about -3.82. Truncation toward zero makes each
    // -3, where rounding would give -4.
    EXPECT_THAT(horizontal, ElementsAre(-3, -3, -3));
}

TEST_F(CursorTest, MoveCancelsTheMomentum) {
    cursor.scroll({0, 10}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    runLoop->advance(0.05);
    cursor.moveCursorTo({1, 1});
    // Drops the momentum events posted up to now and the move itself, leaving just what comes
    // after the cancel.
    events->clearPosted();
    runLoop->advance(1);
    EXPECT_THAT(posted(), IsEmpty());
    EXPECT_FALSE(cursor.momentumScrollTimer.isActive());
}

TEST_F(CursorTest, AnotherEndedScrollRestartsASingleMomentum) {
    cursor.scroll({0, 10}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    runLoop->advance(0.02);
    cursor.scroll({0, 40}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    events->clearPosted();
    runLoop->advance(0.01);
    EXPECT_EQ(verticalWheels(), std::vector<int64_t>{39});  // one timer: 40 × 0.985
}

TEST_F(CursorTest, ResettingTheSharedInstanceStopsTheMomentum) {
    cursor.scroll({0, 10}, kMoved);
    cursor.scroll({0, 0}, kEnded);
    PXMCursorUtilities::resetSharedInstance();
    events->clearPosted();
    // The run loop outlives the reset, so a timer still scheduled would fire here and post.
    runLoop->advance(1);
    EXPECT_THAT(posted(), IsEmpty());
}

// ---- Magnification

struct MagnifyCase {
    const char* name;
    double magnification;
    uint64_t phase;
    bool posts;
    friend void PrintTo(const MagnifyCase& c, std::ostream* out) { *out << c.name; }
};

class MagnifyTest : public CursorTest, public ::testing::WithParamInterface<MagnifyCase> {};

// A zero change is dropped only in the moved phase; began and ended post it too, because they mark
// the limits of the gesture. The call takes no location, so the event must carry the pointer's
// current one.
TEST_P(MagnifyTest, PostsAGestureEventUnlessAMoveWithoutChange) {
    events->setCurrentLocation({700, 300});
    cursor.magnify(GetParam().magnification, GetParam().phase);
    if (!GetParam().posts) {
        EXPECT_THAT(posted(), IsEmpty());
        return;
    }
    // A local copy, because the reference taken below would dangle if it pointed into the
    // temporary returned by posted().
    auto all = posted();
    ASSERT_EQ(all.size(), 1u);
    const EventRecord& gesture = all[0];
    double m = GetParam().magnification;
    EXPECT_EQ(gesture.type, platform::kCGEventGesture);
    EXPECT_EQ(gesture.location, (Point{700, 300}));
    EXPECT_EQ(gesture.flags, 0u);
    // The magnification is repeated in four double fields; the phase travels as an integer.
    EXPECT_EQ(gesture.doubleFields,
              (std::map<uint32_t, double>{{113, m}, {114, m}, {116, m}, {118, m}}));
    EXPECT_EQ(gesture.integerFields,
              (std::map<uint32_t, int64_t>{
                  {50, 248}, {101, 4}, {110, 8}, {132, static_cast<int64_t>(GetParam().phase)}}));
}

INSTANTIATE_TEST_SUITE_P(Phases, MagnifyTest,
                         ::testing::Values(MagnifyCase{"ZeroMoved", 0, kMoved, false},
                                           MagnifyCase{"ZeroBegan", 0, kBegan, true},
                                           MagnifyCase{"ZeroEnded", 0, kEnded, true},
                                           MagnifyCase{"GrowingMoved", 0.25, kMoved, true},
                                           MagnifyCase{"ShrinkingMoved", -0.125, kMoved, true}),
                         CaseName());

// The first two points are positions whose midpoint, {200, 150}, receives the pointer; the last
// two give the finger distance. The distance grows from 0.5 to about 0.8544, so the second call
// posts about 0.3544 × 4 = 1.4176. That call's midpoint is {200, 180}, but the pointer is not
// moved again. The unchanged third call and the second stop post nothing, which leaves four
// events.
TEST_F(CursorTest, PinchStartsAtTheMidpointAndFollowsFourTimesTheDistanceChange) {
    cursor.magnifyLocationA({100, 100}, {300, 200}, {0.1, 0.1}, {0.4, 0.5});  // distance 0.5
    cursor.magnifyLocationA({100, 100}, {300, 260}, {0.1, 0.1}, {0.4, 0.9});  // distance 0.8544
    cursor.magnifyLocationA({100, 100}, {300, 260}, {0.1, 0.1}, {0.4, 0.9});  // unchanged
    cursor.stopMagnifying();
    cursor.stopMagnifying();

    auto all = posted();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], moved({200, 150}));
    EXPECT_EQ(all[1].integerValueField(platform::kGesturePhaseField), static_cast<int64_t>(kBegan));
    // The first call has no earlier distance to compare with, so the gesture begins with a
    // magnification of 0.
    EXPECT_EQ(all[1].doubleValueField(platform::kGestureMagnificationFields[0]), 0);
    EXPECT_EQ(all[1].location, (Point{200, 150}));
    EXPECT_EQ(all[2].integerValueField(platform::kGesturePhaseField), static_cast<int64_t>(kMoved));
    EXPECT_NEAR(all[2].doubleValueField(platform::kGestureMagnificationFields[0]),
                (std::hypot(0.3, 0.8) - 0.5) * 4, 1e-12);
    EXPECT_EQ(all[3].integerValueField(platform::kGesturePhaseField), static_cast<int64_t>(kEnded));
    EXPECT_EQ(all[3].doubleValueField(platform::kGestureMagnificationFields[0]), 0);
    EXPECT_FALSE(cursor.isMagnifying);
}

TEST_F(CursorTest, MagnifyEndsADragFirst) {
    cursor.dragCursorTo({100, 100}, kBegan);
    events->clearPosted();
    cursor.magnify(0.5, kMoved);
    ASSERT_EQ(posted().size(), 2u);
    EXPECT_EQ(posted()[0], release({100, 100}, 1));
    EXPECT_EQ(posted()[1].type, platform::kCGEventGesture);
}

}  // namespace
}  // namespace mivu::test
