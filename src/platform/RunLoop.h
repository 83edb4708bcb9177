#pragma once

#include <functional>
#include <memory>

namespace mivu::platform {

// A handle to scheduled work. Copies share the work; cancelling any copy cancels it.
// Dropping every handle does not cancel: fire-and-forget work needs no handle kept.
class Cancellable {
  public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<bool> active) : active_(std::move(active)) {}
    // `onCancel` runs at the first cancel() of any copy: for a loop that must let go of what
    // the work holds at once (an fd watch's notifier, before the fd is closed).
    Cancellable(std::shared_ptr<bool> active, std::function<void()> onCancel)
        : active_(std::move(active)),
          onCancel_(std::make_shared<std::function<void()>>(std::move(onCancel))) {}

    void cancel() {
        if (active_) *active_ = false;
        if (onCancel_ && *onCancel_) {
            auto release = std::move(*onCancel_);
            *onCancel_ = nullptr;
            release();
        }
    }
    // True while the work is still to run (a repeating timer stays active until cancelled).
    bool isActive() const { return active_ && *active_; }

  private:
    std::shared_ptr<bool> active_;
    std::shared_ptr<std::function<void()>> onCancel_;
};

// The main run loop. Everything in the program runs on it, on one thread.
// Times are seconds on the loop's own monotonic clock (virtual under simulation).
//
// Every loop keeps this order: posted work runs in posting order, before any timer that is due by
// then, and so does the work it posts in turn; due timers run earliest first, timers due at the
// same time in the order they were scheduled, each followed by the posted work it caused; no timer
// runs before it is due; the n-th run of a repeating timer is due n intervals after it was
// scheduled; cancelled work never runs, also when earlier work of the same turn cancelled it.
class RunLoop {
  public:
    using Work = std::function<void()>;
    enum class FdEvent { Readable, Writable };

    virtual ~RunLoop() = default;

    virtual double now() const = 0;
    // Runs `work` on the next turn of the loop, before any timer that is due by then.
    virtual Cancellable post(Work work) = 0;
    // Runs `work` once, `seconds` from now (a negative delay counts as 0).
    virtual Cancellable after(double seconds, Work work) = 0;
    // Runs `work` every `seconds` (> 0), first `seconds` from now, until cancelled.
    virtual Cancellable every(double seconds, Work work) = 0;
    // Calls `work` whenever `fd` is ready for `event`, until cancelled.
    virtual Cancellable watchFd(int fd, FdEvent event, Work work) = 0;
};

}  // namespace mivu::platform
