#include "platform/sim/SimHIDQueue.h"

#include <algorithm>

namespace mivu::platform::sim {

SimHIDQueue::SimHIDQueue(std::shared_ptr<const hid::ElementTree> tree,
                         const std::shared_ptr<RunLoop>& runLoop, int depth)
    : tree_(std::move(tree)), runLoop_(runLoop), depth_(std::max(depth, 1)) {}

void SimHIDQueue::addElement(const HIDElement& element) {
    elements_.insert(&element);
}

bool SimHIDQueue::containsElement(const HIDElement& element) const {
    return elements_.count(&element) != 0;
}

void SimHIDQueue::start() {
    started_ = true;
}

void SimHIDQueue::stop() {
    started_ = false;
    values_.clear();
}

void SimHIDQueue::registerValueAvailableCallback(ValueAvailableCallback callback) {
    callback_ = std::move(callback);
}

std::optional<HIDValue> SimHIDQueue::copyNextValue() {
    if (values_.empty()) return std::nullopt;
    HIDValue next = values_.front();
    values_.pop_front();
    return next;
}

void SimHIDQueue::enqueue(const HIDValue& value) {
    if (!started_ || !elements_.count(value.element) || values_.size() >= depth_) return;
    values_.push_back(value);
    auto loop = runLoop_.lock();
    if (notificationPending_ || !loop) return;
    notificationPending_ = true;
    loop->post([weak = weak_from_this()] {
        if (auto queue = weak.lock()) queue->notify();
    });
}

void SimHIDQueue::notify() {
    notificationPending_ = false;
    if (values_.empty() || !callback_) return;
    // The callback may replace itself; call a copy.
    auto callback = callback_;
    callback(kIOReturnSuccess);
}

}  // namespace mivu::platform::sim
