/*
 * Pins down the virtual clock and the order of work in the simulated run loop. Time moves only
 * when a test advances it or runs the loop until idle, so due times can be compared exactly and no
 * test waits. Posted work, one-shot timers and repeating timers are checked alone and mixed, along
 * with the handles that cancel them. Trace records what ran and when, where the order matters.
 */
#include "platform/sim/SimRunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivu::platform::sim {
namespace {

using ::testing::ElementsAre;

// Records which work ran and the clock it saw.
struct Trace {
    // Entries at the same index in names and times belong to the same run.
    std::vector<std::string> names;
    std::vector<double> times;
    // The clock is read when the returned work runs, not when mark is called. The work refers to
    // this Trace and to the loop, so both must still exist when it runs.
    std::function<void()> mark(SimRunLoop& loop, std::string name) {
        return [this, &loop, name] {
            names.push_back(name);
            times.push_back(loop.now());
        };
    }
};

TEST(SimRunLoopTest, ClockStartsAtZeroAndMovesOnlyByAdvance) {
    SimRunLoop loop;
    EXPECT_EQ(loop.now(), 0.0);
    loop.runPending();
    EXPECT_EQ(loop.now(), 0.0);
    loop.advance(1.5);
    EXPECT_EQ(loop.now(), 1.5);
    // A negative step is ignored rather than turning the clock back.
    loop.advance(-3);
    EXPECT_EQ(loop.now(), 1.5);
}

TEST(SimRunLoopTest, TimersRunInTimeOrderThenSchedulingOrderAtTheirDueTime) {
    SimRunLoop loop;
    Trace trace;
    loop.after(2, trace.mark(loop, "b at 2"));
    loop.after(1, trace.mark(loop, "a at 1"));
    loop.after(2, trace.mark(loop, "c at 2"));
    loop.after(0.25, trace.mark(loop, "first at 0.25"));
    loop.advance(5);
    EXPECT_THAT(trace.names, ElementsAre("first at 0.25", "a at 1", "b at 2", "c at 2"));
    EXPECT_THAT(trace.times, ElementsAre(0.25, 1.0, 2.0, 2.0));
    // The clock goes on to the end of the window, past the last timer at 2.
    EXPECT_EQ(loop.now(), 5.0);
}

TEST(SimRunLoopTest, WorkPostedByATimerRunsBeforeTheNextTimerOfTheSameTime) {
    SimRunLoop loop;
    Trace trace;
    // When a runs at 1, b is already due, yet the work posted by a goes first. The zero-delay
    // timer is also due at 1 but was scheduled after b, so it comes last.
    loop.after(1, [&] {
        trace.mark(loop, "a")();
        loop.post(trace.mark(loop, "posted by a"));
        loop.after(0, trace.mark(loop, "scheduled by a"));
    });
    loop.after(1, trace.mark(loop, "b"));
    loop.advance(1);
    EXPECT_THAT(trace.names, ElementsAre("a", "posted by a", "b", "scheduled by a"));
    EXPECT_THAT(trace.times, ElementsAre(1.0, 1.0, 1.0, 1.0));
}

TEST(SimRunLoopTest, WorkScheduledDuringAdvanceRunsWhenItFallsInTheWindow) {
    SimRunLoop loop;
    Trace trace;
    // Scheduled at 1, the three timers fall due at 1.5, 2.5 and 2.5001. The window ends at 2.5 and
    // includes its end, so only the third is left for the next advance.
    loop.after(1, [&] {
        loop.after(0.5, trace.mark(loop, "inside"));
        loop.after(1.5, trace.mark(loop, "at the end"));
        loop.after(1.5001, trace.mark(loop, "outside"));
    });
    loop.advance(2.5);
    EXPECT_THAT(trace.names, ElementsAre("inside", "at the end"));
    EXPECT_THAT(trace.times, ElementsAre(1.5, 2.5));
    loop.advance(0.0001);
    EXPECT_THAT(trace.names, ElementsAre("inside", "at the end", "outside"));
}

TEST(SimRunLoopTest, DelaysAddUpExactlyOnTheVirtualClock) {
    SimRunLoop loop;
    Trace trace;
    // 0.1 + 0.2 is not 0.3 in binary floating point; the clock must still reach the timer.
    loop.after(0.1, [&] { loop.after(0.2, trace.mark(loop, "at 0.3")); });
    loop.advance(0.3);
    // ElementsAre compares doubles exactly, so the timer must see 0.3 itself and not the slightly
    // larger sum of 0.1 and 0.2.
    EXPECT_THAT(trace.times, ElementsAre(0.3));
}

TEST(SimRunLoopTest, NegativeDelayCountsAsZero) {
    SimRunLoop loop;
    loop.advance(1);
    Trace trace;
    // Due at 1, the current time, and not at -4. Advancing by zero is enough to run it, and it
    // sees an unchanged clock.
    loop.after(-5, trace.mark(loop, "late"));
    loop.advance(0);
    EXPECT_THAT(trace.times, ElementsAre(1.0));
}

TEST(SimRunLoopTest, RepeatingTimerRunsAtExactMultiplesWithoutDrift) {
    struct Case {
        double interval;
        double window;
        size_t runs;
    };
    // Adding the interval again and again would gather rounding error over 3600 runs and could
    // push the last one out of the window. The last run must therefore equal the window's end
    // exactly.
    for (const Case& c : {Case{0.01, 0.03, 3}, Case{1.0 / 60, 60, 3600}, Case{0.3, 3, 10}}) {
        SimRunLoop loop;
        std::vector<double> times;
        loop.every(c.interval, [&] { times.push_back(loop.now()); });
        loop.advance(c.window);
        ASSERT_EQ(times.size(), c.runs) << "interval " << c.interval;
        EXPECT_EQ(times.back(), c.window) << "interval " << c.interval;
        // Index runs / 2 is run number runs / 2 + 1, as the first run comes after one interval:
        // with 3 runs at 0.01, index 1 is expected at 0.02.
        EXPECT_NEAR(times[c.runs / 2], c.interval * static_cast<double>(c.runs / 2 + 1), 1e-9);
    }
}

TEST(SimRunLoopTest, RepeatingTimerStartsOneIntervalAfterScheduling) {
    SimRunLoop loop;
    loop.advance(0.7);
    std::vector<double> times;
    loop.every(0.5, [&] { times.push_back(loop.now()); });
    loop.advance(1.0);
    // Counted from the scheduling time 0.7, not from multiples of 0.5 on the clock, which would
    // give 1.0 and 1.5.
    EXPECT_THAT(times, ElementsAre(1.2, 1.7));
}

TEST(SimRunLoopTest, RepeatingTimerCancelledFromItsOwnWorkStops) {
    SimRunLoop loop;
    int runs = 0;
    // Declared first so that the work can refer to it. It is assigned before the first run,
    // because that run waits for the clock to advance.
    Cancellable handle;
    handle = loop.every(1, [&] {
        if (++runs == 3) handle.cancel();
    });
    EXPECT_TRUE(handle.isActive());
    loop.advance(10);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(handle.isActive());
    EXPECT_FALSE(loop.hasPendingWork());
}

TEST(SimRunLoopTest, CancelledWorkDoesNotRun) {
    SimRunLoop loop;
    Trace trace;
    auto posted = loop.post(trace.mark(loop, "posted"));
    auto once = loop.after(1, trace.mark(loop, "once"));
    auto repeating = loop.every(1, trace.mark(loop, "repeating"));
    // Copies of a handle stand for the same work: cancelling the copy makes the original inactive
    // too.
    auto copy = once;
    posted.cancel();
    copy.cancel();
    repeating.cancel();
    EXPECT_FALSE(once.isActive());
    EXPECT_FALSE(loop.hasPendingWork());
    EXPECT_EQ(loop.nextTimerTime(), std::nullopt);
    loop.advance(5);
    EXPECT_TRUE(trace.names.empty());
}

TEST(SimRunLoopTest, HandlesTellWhetherWorkIsStillToRun) {
    SimRunLoop loop;
    auto posted = loop.post([] {});
    auto once = loop.after(1, [] {});
    auto repeating = loop.every(1, [] {});
    EXPECT_TRUE(posted.isActive() && once.isActive() && repeating.isActive());
    // Posted work and the one-shot timer are finished after this, but the repeating timer has run
    // once and is still to run again. A handle made without any work is inactive from the start.
    loop.advance(1);
    EXPECT_FALSE(posted.isActive());
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(repeating.isActive());
    EXPECT_FALSE(Cancellable().isActive());
}

// A repeat without a positive interval would never move past its own due time, so no timer is made
// and the handle is inactive at once.
TEST(SimRunLoopTest, NonPositiveIntervalSchedulesNothing) {
    SimRunLoop loop;
    int runs = 0;
    for (double interval : {0.0, -1.0}) {
        auto handle = loop.every(interval, [&] { ++runs; });
        EXPECT_FALSE(handle.isActive());
    }
    loop.advance(1);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(loop.hasPendingWork());
}

TEST(SimRunLoopTest, RunPendingRunsPostedWorkOnlyAndKeepsTheClock) {
    SimRunLoop loop;
    Trace trace;
    // Already due, but runPending leaves timers alone, and this one is the pending work found at
    // the end. Work posted by posted work does run within the same call.
    loop.after(0, trace.mark(loop, "timer"));
    loop.post([&] {
        trace.mark(loop, "posted")();
        loop.post(trace.mark(loop, "posted again"));
    });
    loop.runPending();
    EXPECT_THAT(trace.names, ElementsAre("posted", "posted again"));
    EXPECT_EQ(loop.now(), 0.0);
    EXPECT_TRUE(loop.hasPendingWork());
}

TEST(SimRunLoopTest, NextTimerTimeSkipsCancelledTimers) {
    SimRunLoop loop;
    EXPECT_EQ(loop.nextTimerTime(), std::nullopt);
    auto early = loop.after(1, [] {});
    loop.after(2.5, [] {});
    EXPECT_EQ(loop.nextTimerTime(), 1.0);
    // A cancelled timer no longer counts, so the answer moves on to the one at 2.5.
    early.cancel();
    EXPECT_EQ(loop.nextTimerTime(), 2.5);
}

TEST(SimRunLoopTest, HasPendingWorkCountsPostedWorkAndTimers) {
    SimRunLoop loop;
    EXPECT_FALSE(loop.hasPendingWork());
    loop.post([] {});
    EXPECT_TRUE(loop.hasPendingWork());
    loop.runPending();
    EXPECT_FALSE(loop.hasPendingWork());
    loop.after(3, [] {});
    EXPECT_TRUE(loop.hasPendingWork());
}

TEST(SimRunLoopTest, RunUntilIdleRunsAChainOfTimersToItsEnd) {
    SimRunLoop loop;
    Trace trace;
    loop.after(1, [&] {
        trace.mark(loop, "first")();
        loop.after(2, [&] { loop.post(trace.mark(loop, "last")); });
    });
    // False means that the loop ran out of work before the limit. The clock stops at the last
    // timer, 1 + 2 = 3, and does not go on to 100.
    EXPECT_FALSE(loop.runUntilIdle(100));
    EXPECT_THAT(trace.names, ElementsAre("first", "last"));
    EXPECT_EQ(loop.now(), 3.0);
}

TEST(SimRunLoopTest, RunUntilIdleStopsARepeatingTimerAtTheLimit) {
    SimRunLoop loop;
    loop.advance(1);
    int runs = 0;
    loop.every(0.5, [&] { ++runs; });
    // True means that work was left at the limit. The limit counts from the current time, so the
    // loop runs from 1 to 11: 10 / 0.5 = 20 runs, the last one at 11 itself.
    EXPECT_TRUE(loop.runUntilIdle(10));
    EXPECT_EQ(runs, 20);
    EXPECT_EQ(loop.now(), 11.0);
    EXPECT_EQ(loop.nextTimerTime(), 11.5);
}

TEST(SimRunLoopTest, FdWatchesAreRecordedAndNeverFire) {
    SimRunLoop loop;
    int calls = 0;
    auto readable = loop.watchFd(5, RunLoop::FdEvent::Readable, [&] { ++calls; });
    // The returned handle is dropped and the watch still counts, so only cancel removes a watch.
    // Watches are not pending work either, and the loop counts as idle while one remains.
    loop.watchFd(6, RunLoop::FdEvent::Writable, [&] { ++calls; });
    EXPECT_EQ(loop.fdWatchCount(), 2u);
    readable.cancel();
    EXPECT_EQ(loop.fdWatchCount(), 1u);
    loop.advance(10);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(loop.hasPendingWork());
}

}  // namespace
}  // namespace mivu::platform::sim
