#pragma once

#include <functional>
#include <memory>

#include "platform/RunLoop.h"

namespace mivu::platform::linux {

// Turns SIGTERM and SIGINT into one call on the run loop, through a pipe the signal handler writes
// to and the loop watches, so that the application quits as from its menu. After the first
// signal the default actions are back: a second one ends a process that hangs while quitting.
// One at a time per process.
class TerminationSignals {
  public:
    TerminationSignals(std::shared_ptr<RunLoop> runLoop, std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place.
    bool isWatching() const { return watch_.isActive(); }

  private:
    void drain();

    std::shared_ptr<RunLoop> runLoop_;
    std::function<void()> onSignal_;
    Cancellable watch_;
    bool delivered_ = false;
};

}  // namespace mivu::platform::linux
