#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/RunLoop.h"

namespace mivu::platform::qt {

// The run loop on Qt's event loop of the thread that makes it (the application's main thread; a
// QCoreApplication must exist). The loop keeps its own queue of posted work and its own timers,
// and one precise Qt timer wakes it for the earliest of them, so that the order of work is the
// one RunLoop promises whatever order Qt delivers its events in.
//
// One turn: everything posted runs (in posting order, including what it posts in turn); then each
// timer that is due, earliest first (equal due times in scheduling order), each followed by the
// posted work again. A repeating timer's n-th run is due at its start plus n intervals, so it
// does not drift; runs that fell due while the thread was busy are not made up, the next one is
// the first due after now. now() is the monotonic clock (CLOCK_MONOTONIC through
// std::chrono::steady_clock).
//
// Work may run nested event loops (a modal dialog); the loop goes on turning inside them.
class QtRunLoop final : public RunLoop {
  public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    double now() const override;
    Cancellable post(Work work) override;
    Cancellable after(double seconds, Work work) override;
    // A non-positive (or not finite) interval schedules nothing and returns an inactive handle.
    Cancellable every(double seconds, Work work) override;
    // A QSocketNotifier on `fd`; cancelling the watch switches it off at once, so the fd may be
    // closed right after.
    Cancellable watchFd(int fd, FdEvent event, Work work) override;

  private:
    using Nanos = int64_t;
    struct Timer {
        Work work;
        std::shared_ptr<bool> active;
        Nanos interval = 0;  // 0 for one-shot
        Nanos origin = 0;
    };
    using TimerKey = std::pair<Nanos, uint64_t>;  // due time, scheduling sequence
    struct Posted {
        Work work;
        std::shared_ptr<bool> active;
    };

    static Nanos toNanos(double seconds);
    Nanos nowNanos() const;
    void requestTurn();
    void turn();
    void runPosted();
    bool runOneDueTimer();
    void schedule(Nanos at, Timer timer);
    void dropCancelledTimers();
    void armWakeTimer();

    QObject context_;  // owns the fd notifiers; queued turns die with it
    QTimer wake_;
    bool turnRequested_ = false;
    uint64_t sequence_ = 0;
    std::deque<Posted> posted_;
    std::map<TimerKey, Timer> timers_;
};

}  // namespace mivu::platform::qt
