#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/RunLoop.h"

namespace mivu::platform::sim {

// A deterministic run loop on a virtual clock that starts at 0 and moves only through advance().
// Order of work: everything posted runs first (in posting order, including what it posts in turn),
// then the earliest due timer (timers due at the same time in the order they were scheduled), then
// again everything posted, and so on.
class SimRunLoop final : public RunLoop {
public:
    double now() const override { return now_; }
    Cancellable post(Work work) override;
    Cancellable after(double seconds, Work work) override;
    Cancellable every(double seconds, Work work) override;
    // File descriptors are never ready under simulation; the watch is only recorded.
    Cancellable watchFd(int fd, FdEvent event, Work work) override;

    // Runs everything due within `seconds` from now in order; the clock ends at now + seconds.
    void advance(double seconds);
    // Runs posted work (and only posted work) until none is left.
    void runPending();
    // Runs timers until none is left or the clock would pass `limit` seconds from now; returns
    // whether work is left.
    bool runUntilIdle(double limit);
    // Time of the earliest live timer, if any.
    std::optional<double> nextTimerTime() const;
    bool hasPendingWork() const;
    size_t fdWatchCount() const;

private:
    struct Timer {
        double interval = 0;  // 0 for one-shot
        Work work;
        std::shared_ptr<bool> active;
    };
    using TimerKey = std::pair<double, uint64_t>;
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

    void schedule(double at, Timer timer);
    bool runOneTimer(double until);

    double now_ = 0;
    uint64_t sequence_ = 0;
    std::deque<Posted> posted_;
    std::map<TimerKey, Timer> timers_;
    std::vector<FdWatch> fdWatches_;
};

}  // namespace mivu::platform::sim
