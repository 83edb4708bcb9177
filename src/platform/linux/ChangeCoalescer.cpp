#include "platform/linux/ChangeCoalescer.h"

#include <utility>

namespace mivu::platform::linux {

ChangeCoalescer::ChangeCoalescer(std::shared_ptr<RunLoop> runLoop, double settleSeconds,
                                 std::function<void()> deliver)
    : runLoop_(std::move(runLoop)), settleSeconds_(settleSeconds), deliver_(std::move(deliver)) {}

ChangeCoalescer::~ChangeCoalescer() {
    pending_.cancel();
}

void ChangeCoalescer::notice() {
    if (pending_.isActive()) return;
    pending_ = runLoop_->after(settleSeconds_, [this] {
        pending_.cancel();
        deliver_();
    });
}

}  // namespace mivu::platform::linux
