#pragma once

#include <functional>
#include <memory>

#include "platform/RunLoop.h"

namespace mivu::platform::linux {

// Turns a burst of change notices into one delivery on the run loop: the first notice arms a
// short timer, notices until it fires join that delivery. A change that keeps going still gets
// a delivery per settle period.
class ChangeCoalescer {
  public:
    ChangeCoalescer(std::shared_ptr<RunLoop> runLoop, double settleSeconds,
                    std::function<void()> deliver);
    ~ChangeCoalescer();
    ChangeCoalescer(const ChangeCoalescer&) = delete;
    ChangeCoalescer& operator=(const ChangeCoalescer&) = delete;

    void notice();

  private:
    std::shared_ptr<RunLoop> runLoop_;
    double settleSeconds_;
    std::function<void()> deliver_;
    Cancellable pending_;
};

}  // namespace mivu::platform::linux
