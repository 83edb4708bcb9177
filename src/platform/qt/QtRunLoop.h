#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <memory>

#include "platform/RunLoop.h"

namespace mivu::platform::qt {

// The main run loop on Qt's event loop (the thread's QCoreApplication must exist): posted work
// as one queued call that drains the queue, timers as precise QTimers, fd watches as
// QSocketNotifiers, the time from the monotonic clock. Posted work runs before any timer: a
// timer that becomes due first drains the posted work before its own.
class QtRunLoop final : public RunLoop {
  public:
    QtRunLoop();
    ~QtRunLoop() override;

    double now() const override;
    Cancellable post(Work work) override;
    Cancellable after(double seconds, Work work) override;
    Cancellable every(double seconds, Work work) override;
    Cancellable watchFd(int fd, FdEvent event, Work work) override;

  private:
    struct Posted {
        Work work;
        std::shared_ptr<bool> active;
    };
    void runPosted();

    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::deque<Posted> posted_;
    bool drainQueued_ = false;
};

}  // namespace mivu::platform::qt
