/*
 * Checks the order, timing and cancellation rules of a run loop, once for each loop kind the suite
 * is instantiated with. A test schedules work, drives the loop until a condition holds, then
 * compares which work ran and at what clock reading. Where work must not run, a later sentinel
 * timer ends the wait. Delays are checked from below only, so a slow machine can't fail them, with
 * 1e-9 allowed for rounding.
 */
#include "RunLoopContract.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace mivu::test {
namespace {

using platform::Cancellable;
using ::testing::ElementsAre;

// Records which work ran and the clock it saw.
struct Trace {
    std::vector<std::string> names;
    std::vector<double> times;
    // The returned work keeps a pointer to this trace and a reference to the loop, so both must
    // outlive it. Calling the result at once, as in mark(...)(), records the name from inside
    // other work.
    std::function<void()> mark(platform::RunLoop& loop, std::string name) {
        return [this, &loop, name] {
            names.push_back(name);
            times.push_back(loop.now());
        };
    }
    bool ran(const std::string& name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_P(RunLoopContractTest, PostedWorkRunsInOrderBeforeDueTimersIncludingWorkItPosts) {
    Trace trace;
    // Scheduled first and due at once, yet expected last: all posted work goes ahead of timers.
    // The returned handle is dropped here and the timer must still run, so letting go of a handle
    // doesn't cancel.
    loop().after(0, trace.mark(loop(), "timer"));
    loop().post([&] {
        trace.mark(loop(), "first")();
        // Joins the end of the posted work, behind "second", which was posted before the loop ran.
        loop().post(trace.mark(loop(), "posted by first"));
    });
    loop().post(trace.mark(loop(), "second"));
    ASSERT_TRUE(runUntil([&] { return trace.ran("timer"); }));
    EXPECT_THAT(trace.names, ElementsAre("first", "second", "posted by first", "timer"));
}

TEST_P(RunLoopContractTest, TimersRunInDueOrderThenSchedulingOrderNeverEarly) {
    Trace trace;
    // Read before anything is scheduled, so each timer's delay, measured from here, is a true
    // lower bound.
    double start = loop().now();
    loop().after(0.02, trace.mark(loop(), "b at 0.02"));
    loop().after(0.01, trace.mark(loop(), "a at 0.01"));
    loop().after(0.02, trace.mark(loop(), "c at 0.02"));
    loop().after(0.005, trace.mark(loop(), "first at 0.005"));
    ASSERT_TRUE(runUntil([&] { return trace.names.size() == 4; }));
    EXPECT_THAT(trace.names, ElementsAre("first at 0.005", "a at 0.01", "b at 0.02", "c at 0.02"));
    // Listed in the order of running, not of scheduling, to line up with the recorded times.
    const double delays[] = {0.005, 0.01, 0.02, 0.02};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GE(trace.times[i] - start, delays[i] - 1e-9) << trace.names[i];
    }
}

// Both timers have the same delay, so "b" may already be due when "a" runs. Posted work still has
// to come between them.
TEST_P(RunLoopContractTest, WorkPostedByATimerRunsBeforeTheNextTimer) {
    Trace trace;
    loop().after(0.01, [&] {
        trace.mark(loop(), "a")();
        loop().post(trace.mark(loop(), "posted by a"));
    });
    loop().after(0.01, trace.mark(loop(), "b"));
    ASSERT_TRUE(runUntil([&] { return trace.ran("b"); }));
    EXPECT_THAT(trace.names, ElementsAre("a", "posted by a", "b"));
}

TEST_P(RunLoopContractTest, ATimerScheduledByATimerCountsFromItsOwnRun) {
    Trace trace;
    double start = loop().now();
    loop().after(0.01, [&] {
        trace.mark(loop(), "outer")();
        loop().after(0.01, trace.mark(loop(), "inner"));
    });
    ASSERT_TRUE(runUntil([&] { return trace.ran("inner"); }));
    // times[0] is read inside the outer timer just before it schedules the inner one, so the inner
    // delay starts there and not at the outer timer's due time.
    EXPECT_GE(trace.times[1] - trace.times[0], 0.01 - 1e-9);
    EXPECT_GE(trace.times[0] - start, 0.01 - 1e-9);
}

TEST_P(RunLoopContractTest, NegativeDelayCountsAsZero) {
    Trace trace;
    loop().after(0.001, trace.mark(loop(), "soon"));
    loop().after(-5, trace.mark(loop(), "late"));
    ASSERT_TRUE(runUntil([&] { return trace.names.size() == 2; }));
    EXPECT_THAT(trace.names, ElementsAre("late", "soon"));
}

TEST_P(RunLoopContractTest, RepeatingTimerRunsEveryIntervalFromOneIntervalAfterScheduling) {
    std::vector<double> times;
    double start = loop().now();
    auto handle = loop().every(0.005, [&] { times.push_back(loop().now()); });
    ASSERT_TRUE(runUntil([&] { return times.size() == 4; }));
    handle.cancel();
    for (size_t i = 0; i < times.size(); ++i) {
        // Run 0 is due after one interval and run 3 after four: 0.005 and 0.020 from the start.
        EXPECT_GE(times[i] - start, 0.005 * static_cast<double>(i + 1) - 1e-9) << "run " << i;
    }
}

TEST_P(RunLoopContractTest, RepeatingTimerCancelledFromItsOwnWorkStops) {
    int runs = 0;
    // Declared before the work that cancels it, because the lambda refers to the variable and
    // reads it only when it runs, after the assignment.
    Cancellable handle;
    bool sentinel = false;
    handle = loop().every(0.002, [&] {
        if (++runs < 3) return;
        handle.cancel();
        // Counted from the third run, so that a busy machine cannot bring the sentinel before it;
        // a run that outlived its cancel would come first.
        loop().after(0.01, [&] { sentinel = true; });
    });
    EXPECT_TRUE(handle.isActive());
    ASSERT_TRUE(runUntil([&] { return sentinel; }));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(handle.isActive());
}

TEST_P(RunLoopContractTest, CancelledWorkDoesNotRun) {
    Trace trace;
    auto posted = loop().post(trace.mark(loop(), "posted"));
    auto once = loop().after(0.005, trace.mark(loop(), "once"));
    auto repeating = loop().every(0.002, trace.mark(loop(), "repeating"));
    // Copies share one piece of work: cancelling the copy must stop the timer and make the
    // original handle inactive too.
    auto copy = once;
    posted.cancel();
    copy.cancel();
    repeating.cancel();
    EXPECT_FALSE(once.isActive());
    loop().after(0.02, trace.mark(loop(), "sentinel"));
    ASSERT_TRUE(runUntil([&] { return trace.ran("sentinel"); }));
    EXPECT_THAT(trace.names, ElementsAre("sentinel"));
}

TEST_P(RunLoopContractTest, WorkCancelledByEarlierWorkOfTheSameTurnDoesNotRun) {
    Trace trace;
    Cancellable later;
    Cancellable timer;
    // Posted before the two handles are filled in, which works because post() only queues: the
    // lambda reads them once the loop is driven.
    loop().post([&] {
        later.cancel();
        timer.cancel();
    });
    later = loop().post(trace.mark(loop(), "later"));
    timer = loop().after(0, trace.mark(loop(), "timer"));
    loop().after(0.005, trace.mark(loop(), "sentinel"));
    ASSERT_TRUE(runUntil([&] { return trace.ran("sentinel"); }));
    EXPECT_THAT(trace.names, ElementsAre("sentinel"));
}

TEST_P(RunLoopContractTest, HandlesTellWhetherWorkIsStillToRun) {
    auto posted = loop().post([] {});
    bool ranOnce = false;
    auto once = loop().after(0.001, [&] { ranOnce = true; });
    int repeats = 0;
    auto repeating = loop().every(0.001, [&] { ++repeats; });
    EXPECT_TRUE(posted.isActive() && once.isActive() && repeating.isActive());
    ASSERT_TRUE(runUntil([&] { return ranOnce && repeats > 0; }));
    EXPECT_FALSE(posted.isActive());
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(repeating.isActive());
    repeating.cancel();
    EXPECT_FALSE(repeating.isActive());
    EXPECT_FALSE(Cancellable().isActive());
}

TEST_P(RunLoopContractTest, NonPositiveIntervalSchedulesNothing) {
    int runs = 0;
    // NaN is tried because every comparison with it is false, so a check for interval <= 0 alone
    // would let it through.
    for (double interval : {0.0, -1.0, std::nan("")}) {
        auto handle = loop().every(interval, [&] { ++runs; });
        EXPECT_FALSE(handle.isActive()) << interval;
    }
    bool sentinel = false;
    loop().after(0.005, [&] { sentinel = true; });
    ASSERT_TRUE(runUntil([&] { return sentinel; }));
    EXPECT_EQ(runs, 0);
}

TEST_P(RunLoopContractTest, TheClockNeverGoesBack) {
    std::vector<double> times{loop().now()};
    auto handle = loop().every(0.001, [&] {
        times.push_back(loop().now());
        loop().post([&] { times.push_back(loop().now()); });
    });
    // One reading at the start and two per completed run, so 11 readings take five runs. Equal
    // neighbours are allowed, but the last must be later than the first.
    ASSERT_TRUE(runUntil([&] { return times.size() >= 11; }));
    handle.cancel();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_GT(times.back(), times.front());
}

}  // namespace

// Gives each instance its kind's name as a suffix. GoogleTest requires these to be unique and made
// of letters, digits and underscores.
std::string runLoopKindName(const ::testing::TestParamInfo<RunLoopKind>& info) {
    return info.param.name;
}

}  // namespace mivu::test
