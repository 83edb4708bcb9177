#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mouse_interface/AbsolutePointerFixture.h"

namespace mivu::test {
namespace {

using platform::Point;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AbsolutePointerScrollingTest : public AbsolutePointerFixture {
  protected:
    // A press at (100, 100) that scrolls by 11 and then by 10 points down, released at once.
    void flickDownByTen() {
        touch(100, 100);
        touch(100, 111);
        touch(100, 121);
        released = sim.runLoop->now();
        lift(100, 121);
    }
    double released = 0;
};

TEST_F(AbsolutePointerScrollingTest, ScrollEventsCarryTheContinuousFields) {
    startPointer();
    touch(100, 100);
    touch(103, 112);
    touch(107, 124);
    const auto& events = sim.events->posted();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i : {1u, 2u}) {
        const platform::EventRecord& e = events[i].event;
        EXPECT_EQ(e.type, platform::kCGEventScrollWheel);
        EXPECT_EQ(e.scrollUnit, std::optional<uint32_t>(platform::kCGScrollEventUnitPixel));
        EXPECT_EQ(e.integerValueField(platform::kCGScrollWheelEventIsContinuous), 1);
        EXPECT_EQ(e.integerValueField(platform::kCGEventSourceUserData), mivuEventMarker);
    }
    const platform::EventRecord& began = events[1].event;
    EXPECT_EQ(began.integerValueField(platform::kCGScrollWheelEventDeltaAxis1), 12);
    EXPECT_EQ(began.integerValueField(platform::kCGScrollWheelEventDeltaAxis2), 3);
    EXPECT_EQ(began.doubleValueField(platform::kCGScrollWheelEventPointDeltaAxis1), 12);
    EXPECT_EQ(began.doubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2), 3);
    EXPECT_EQ(began.integerValueField(platform::kCGScrollWheelEventScrollPhase), 1);
    EXPECT_EQ(began.integerValueField(platform::kCGScrollWheelEventMomentumPhase), 0);
    const platform::EventRecord& changed = events[2].event;
    EXPECT_EQ(changed.integerValueField(platform::kCGScrollWheelEventDeltaAxis1), 12);
    EXPECT_EQ(changed.integerValueField(platform::kCGScrollWheelEventDeltaAxis2), 4);
    EXPECT_EQ(changed.integerValueField(platform::kCGScrollWheelEventScrollPhase), 2);
}

TEST_F(AbsolutePointerScrollingTest, AFlickCarriesOnWithDecayingMomentumAndThenReturnsTheCursor) {
    startPointer();
    flickDownByTen();
    ASSERT_THAT(posted(), ElementsAre("moved 100,100", "scroll 11,0 p1 m0", "scroll 10,0 p2 m0",
                                      "scroll 0,0 p4 m0"));
    sim.events->clearPosted();
    advance(5);
    const auto& events = sim.events->posted();
    // 10 × 0.95^n stays at 0.5 or more for n up to 58; the 59th tick ends the momentum.
    ASSERT_EQ(events.size(), 59u);
    double dy = 10;
    for (size_t tick = 1; tick <= 58; ++tick) {
        SCOPED_TRACE(tick);
        dy *= 0.95;
        const platform::EventRecord& e = events[tick - 1].event;
        EXPECT_NEAR(events[tick - 1].time - released, tick / 60.0, 1e-9);
        EXPECT_NEAR(e.doubleValueField(platform::kCGScrollWheelEventPointDeltaAxis1), dy, 1e-9);
        EXPECT_EQ(e.doubleValueField(platform::kCGScrollWheelEventPointDeltaAxis2), 0);
        EXPECT_EQ(e.integerValueField(platform::kCGScrollWheelEventDeltaAxis1), std::lround(dy));
        EXPECT_EQ(e.integerValueField(platform::kCGScrollWheelEventScrollPhase), 0);
        EXPECT_EQ(e.integerValueField(platform::kCGScrollWheelEventMomentumPhase),
                  tick == 1 ? 1 : 2);
    }
    EXPECT_EQ(describe(events[0].event), "scroll 10,0 p0 m1");  // 9.5, halves away from zero
    EXPECT_EQ(describe(events[1].event), "scroll 9,0 p0 m2");   // 9.025
    EXPECT_EQ(describe(events[58].event), "scroll 0,0 p0 m3");
    EXPECT_NEAR(events[58].time - released, 59 / 60.0, 1e-9);
    // The cursor goes back to the other display 0.03 s after the momentum's end, and shows.
    ASSERT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    EXPECT_FALSE(sim.cursor->isHidden());
    EXPECT_FALSE(sim.runLoop->hasPendingWork());
}

TEST_F(AbsolutePointerScrollingTest, TheCursorWaitsForTheMomentumsEnd) {
    startPointer();
    flickDownByTen();
    advance(59 / 60.0 + 0.029);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_TRUE(sim.cursor->isHidden());
    advance(0.002);
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
}

TEST_F(AbsolutePointerScrollingTest, ASlowReleaseHasNoMomentumAndReturnsTheCursorSoon) {
    startPointer();
    touch(100, 100);
    touch(100, 111);
    touch(100, 121);
    advance(0.1);
    lift(100, 121);
    advance(0.029);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    advance(0.002);
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    EXPECT_FALSE(sim.cursor->isHidden());
    advance(5);
    EXPECT_THAT(postedSince(3), ElementsAre("scroll 0,0 p4 m0"));
}

TEST_F(AbsolutePointerScrollingTest, ANewPressCancelsTheMomentum) {
    startPointer();
    flickDownByTen();
    advance(2.5 / 60);
    touch(300, 300);
    EXPECT_THAT(postedSince(4), ElementsAre("scroll 10,0 p0 m1", "scroll 9,0 p0 m2",
                                            "scroll 0,0 p0 m3", "moved 300,300"));
    lift(300, 300);
    advance(5);
    EXPECT_THAT(postedSince(7), ElementsAre("moved 300,300", "down 300,300 c1", "up 300,300 c1"));
    // The position saved by the flick's press is still the one to return to.
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
}

TEST_F(AbsolutePointerScrollingTest, StopEndsTheMomentumWithoutReturningTheCursor) {
    startPointer();
    flickDownByTen();
    advance(1.5 / 60);
    pointer->stop();
    advance(5);
    EXPECT_THAT(postedSince(4), ElementsAre("scroll 10,0 p0 m1", "scroll 0,0 p0 m3"));
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_FALSE(sim.cursor->isHidden());
}

// The momentum phases of what was posted, in order: 1 begin, 2 continue, 3 end.
std::vector<int64_t> momentumPhases(const std::vector<platform::sim::PostedEvent>& events) {
    std::vector<int64_t> phases;
    for (const auto& posted : events) {
        const int64_t phase =
            posted.event.integerValueField(platform::kCGScrollWheelEventMomentumPhase);
        if (posted.event.type == platform::kCGEventScrollWheel && phase != 0)
            phases.push_back(phase);
    }
    return phases;
}

// A momentum, when there is one, begins, continues and ends; the cursor goes back after it.
TEST_F(AbsolutePointerScrollingTest, EveryQuickReleaseOfAScrollGetsAWholeMomentumOrNone) {
    struct Case {
        const char* name;
        double displaySize;                        // points for the whole range of the interface
        std::vector<std::pair<int, int>> presses;  // the reports with the button down
        bool momentum;
    };
    const Case cases[] = {
        {"flick over several reports", kMouseRange, {{100, 100}, {100, 111}, {100, 121}}, true},
        // The first report past the threshold is the whole swipe.
        {"swipe in one report", kMouseRange, {{16384, 16384}, {16384, 16384 + 3277}}, true},
        // A last movement of 0.3 points: a single tick would already stop it.
        {"creeping", 1000, {{1000, 1000}, {1000, 1400}, {1000, 1410}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->frame = {{0, 0}, {c.displaySize, c.displaySize}};
        screen->nativeResolution = {c.displaySize, c.displaySize};
        startPointer();
        sim.events->clearPosted();
        for (const auto& [x, y] : c.presses) touch(x, y);
        lift(c.presses.back().first, c.presses.back().second);
        released = sim.runLoop->now();
        const size_t warpsBefore = sim.cursor->warps().size();
        advance(10);
        const std::vector<int64_t> phases = momentumPhases(sim.events->posted());
        if (c.momentum) {
            ASSERT_GE(phases.size(), 3u);
            EXPECT_EQ(phases.front(), 1);
            EXPECT_EQ(phases.back(), 3);
            EXPECT_EQ(std::count(phases.begin() + 1, phases.end() - 1, 2),
                      static_cast<std::ptrdiff_t>(phases.size() - 2))
                << "continue between begin and end";
        } else {
            EXPECT_THAT(phases, IsEmpty());
            EXPECT_NEAR(sim.events->posted().back().time - released, 0, 1e-9);
        }
        ASSERT_EQ(sim.cursor->warps().size(), warpsBefore + 1);
        EXPECT_EQ(sim.cursor->warps().back(), kCursorElsewhere);
        EXPECT_FALSE(sim.cursor->isHidden());
        EXPECT_FALSE(sim.runLoop->hasPendingWork());
        unplugPointer();
    }
}

TEST_F(AbsolutePointerScrollingTest, ASwipeInOneReportStartsItsMomentumWithThatMovement) {
    startPointer();
    touch(16384, 16384);
    touch(16384, 16384 + 3277);
    lift(16384, 16384 + 3277);
    advance(1.5 / 60);
    EXPECT_THAT(posted(), ElementsAre("moved 16384,16384", "scroll 3277,0 p1 m0",
                                      "scroll 0,0 p4 m0", "scroll 3113,0 p0 m1"));
}

// The translator goes (its interface unplugged, the seizer gone) in the middle of a momentum: the
// momentum goes with it rather than ticking on for nothing.
TEST_F(AbsolutePointerScrollingTest, TheMomentumEndsWithItsTranslator) {
    startPointer();
    flickDownByTen();
    advance(2.5 / 60);
    const size_t postedBefore = sim.events->posted().size();
    pointer.reset();
    EXPECT_FALSE(sim.runLoop->hasPendingWork());
    advance(5);
    EXPECT_EQ(sim.events->posted().size(), postedBefore);
}

// A tap's return is still due when a flick right after it releases into momentum: it waits for
// the momentum's end instead of warping the cursor away under the scrolling.
TEST_F(AbsolutePointerScrollingTest, AReturnDueDuringAMomentumWaitsForItsEnd) {
    startPointer();
    tapAt(1000, 2000);
    advance(0.01);
    touch(100, 100);
    touch(100, 111);
    touch(100, 121);
    lift(100, 121);
    released = sim.runLoop->now();
    advance(0.1);  // the tap's return came due meanwhile
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_TRUE(sim.cursor->isHidden());
    advance(5);
    ASSERT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    // The momentum ended 59 ticks after the release; the return came 0.03 s after that.
    const auto& ends = sim.events->posted();
    EXPECT_NEAR(ends.back().time - released, 59 / 60.0, 1e-9);
    EXPECT_FALSE(sim.cursor->isHidden());
}

}  // namespace
}  // namespace mivu::test
