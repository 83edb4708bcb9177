#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"

namespace mivu::platform::sim {

// A deterministic run loop on a virtual clock that starts at 0 and moves only through advance() and
// runUntilIdle(). Order of work: everything posted runs first (in posting order, including what it
// posts in turn), then the earliest due timer (timers due at the same time in the order they were
// scheduled), then again everything posted, and so on. While a timer runs, now() is its due time.
//
// The clock counts whole nanoseconds, so that sums of delays such as 3 × 0.01 s land exactly on the
// time 0.03 s that a caller advances to. A repeating timer's n-th run is due at its start plus
// n × interval (rounded to the nanosecond once, not accumulated), so it does not drift.
//
// Not re-entrant: advance(), runPending() and runUntilIdle() must not be called from scheduled
// work.
class SimRunLoop final : public RunLoop {
  public:
    double now() const override;
    Cancellable post(Work work) override;
    Cancellable after(double seconds, Work work) override;
    // A non-positive (or not finite) interval schedules nothing and returns an inactive handle.
    Cancellable every(double seconds, Work work) override;
    // File descriptors are never ready under simulation; the watch is only recorded.
    Cancellable watchFd(int fd, FdEvent event, Work work) override;

    // Runs everything due within `seconds` from now in order; the clock ends at now + seconds.
    void advance(double seconds);
    // Runs posted work (and only posted work) until none is left. The clock does not move.
    void runPending();
    // Runs posted work and timers until none is left or the next timer lies more than `limit`
    // seconds from now (then the clock ends at now + limit); returns whether work is left. When the
    // loop runs dry first, the clock stays at the time of the last timer that ran.
    bool runUntilIdle(double limit);
    // Time of the earliest live timer, if any.
    std::optional<double> nextTimerTime() const;
    // Whether live posted work or a live timer is waiting.
    bool hasPendingWork() const;
    // Live fd watches.
    size_t fdWatchCount() const;

  private:
    using Nanos = int64_t;
    struct Timer {
        Work work;
        std::shared_ptr<bool> active;
        double interval = 0;  // seconds; 0 for one-shot
        Nanos origin = 0;     // when a repeating timer was scheduled
        uint64_t runs = 0;    // how often a repeating timer has run
    };
    using TimerKey = std::pair<Nanos, uint64_t>;  // due time, scheduling sequence
    struct Posted {
        Work work;
        std::shared_ptr<bool> active;
    };
    struct FdWatch {
        int fd;
        FdEvent event;
        Work work;
        std::shared_ptr<bool> active;
    };

    static Nanos toNanos(double seconds);
    static double toSeconds(Nanos nanos);
    void schedule(Nanos at, Timer timer);
    void dropCancelledTimers();
    // Runs the earliest live timer when it is due at or before `until`; false when there is none.
    bool runOneTimer(Nanos until);
    void runTimer(Nanos due, Timer timer);

    Nanos now_ = 0;
    uint64_t sequence_ = 0;
    std::deque<Posted> posted_;
    std::map<TimerKey, Timer> timers_;
    std::vector<FdWatch> fdWatches_;
};

}  // namespace mivu::platform::sim
