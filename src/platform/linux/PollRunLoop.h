#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"

namespace mivu::platform::linux {

// A run loop that really waits on file descriptors, with poll(2), for the command-line tools and
// the tests of the Linux backends (the application runs on the Qt loop).
//
// One turn: all posted work (including what it posts in turn); then one poll of the watched fds,
// waiting at most until the next timer is due (not at all while work is due); every ready watch
// runs, each followed by the posted work it caused; then the earliest due timer, followed by the
// posted work again. A watch for Readable also fires on hang-up and error, so that its reader
// learns of them from read(2). A watch whose fd was closed under it is dropped.
//
// Time comes from a clock (the monotonic clock unless one is given; tests may give a clock they
// set by hand). Timers due at the same time run in the order they were scheduled; a repeating
// timer's n-th run is due at its start plus n times its interval, so it does not drift.
//
// Not re-entrant: the run functions must not be called from work the loop runs.
class PollRunLoop final : public RunLoop {
  public:
    using Clock = std::function<double()>;

    PollRunLoop();
    explicit PollRunLoop(Clock clock);

    double now() const override;
    Cancellable post(Work work) override;
    Cancellable after(double seconds, Work work) override;
    // A non-positive (or not finite) interval schedules nothing and returns an inactive handle.
    Cancellable every(double seconds, Work work) override;
    Cancellable watchFd(int fd, FdEvent event, Work work) override;

    // Runs one turn, waiting at most `maxWait` seconds for an fd or a timer. Returns whether any
    // work ran.
    bool runOnce(double maxWait);
    // Runs turns without waiting until no work is due and no fd is ready.
    void runDueWork();
    // Runs turns until `done` answers true or `timeout` seconds of real time have passed; answers
    // `done`'s last answer.
    bool runUntil(const std::function<bool()>& done, double timeout);
    // Runs turns until stop() is called (from work the loop runs, or a signal handler's watch).
    void run();
    void stop();

    std::optional<double> nextTimerTime() const;
    size_t fdWatchCount() const;

  private:
    using Nanos = int64_t;
    struct Timer {
        Work work;
        std::shared_ptr<bool> active;
        double interval = 0;  // seconds; 0 for one-shot
        Nanos origin = 0;
        uint64_t runs = 0;
    };
    using TimerKey = std::pair<Nanos, uint64_t>;  // due time, scheduling sequence
    struct Posted {
        Work work;
        std::shared_ptr<bool> active;
    };
    struct FdWatch {
        int fd;
        FdEvent event;
        std::shared_ptr<Work> work;
        std::shared_ptr<bool> active;
    };

    static Nanos toNanos(double seconds);
    static double toSeconds(Nanos nanos);
    Nanos nowNanos() const;
    void schedule(Nanos at, Timer timer);
    void dropCancelled();
    bool runPosted();
    bool hasPosted() const;
    bool pollFds(Nanos wait);
    bool runOneDueTimer();

    Clock clock_;
    uint64_t sequence_ = 0;
    bool stopped_ = false;
    std::deque<Posted> posted_;
    std::map<TimerKey, Timer> timers_;
    std::vector<FdWatch> fdWatches_;
};

}  // namespace mivu::platform::linux
