#include "platform/hid/ValueQueue.h"

#include <algorithm>

namespace mivu::platform::hid {

ValueQueue::ValueQueue(std::shared_ptr<const ElementTree> tree,
                       const std::shared_ptr<RunLoop>& runLoop, int depth)
    : tree_(std::move(tree)),
      runLoop_(runLoop),
      depth_(std::max(depth, 1)),
      elements_(tree_->elements().size(), 0) {}

bool ValueQueue::holds(const HIDElement* element) const {
    return element && tree_->owns(element) && elements_[element->cookie - 1];
}

void ValueQueue::addElement(const HIDElement& element) {
    if (tree_->owns(&element)) elements_[element.cookie - 1] = 1;
}

bool ValueQueue::containsElement(const HIDElement& element) const {
    return holds(&element);
}

void ValueQueue::start() {
    started_ = true;
}

void ValueQueue::stop() {
    started_ = false;
    values_.clear();
    head_ = 0;
}

void ValueQueue::registerValueAvailableCallback(ValueAvailableCallback callback) {
    callback_ = std::move(callback);
}

std::optional<HIDValue> ValueQueue::copyNextValue() {
    if (head_ == values_.size()) return std::nullopt;
    HIDValue next = values_[head_++];
    if (head_ == values_.size()) {
        values_.clear();
        head_ = 0;
    } else if (head_ >= depth_) {
        // A reader that never empties the queue must not make it grow without end.
        values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return next;
}

void ValueQueue::enqueue(const HIDValue& value) {
    if (!started_ || !holds(value.element) || values_.size() - head_ >= depth_) return;
    values_.push_back(value);
    if (notificationPending_) return;
    auto loop = runLoop_.lock();
    if (!loop) return;
    notificationPending_ = true;
    loop->post([weak = weak_from_this()] {
        if (auto queue = weak.lock()) queue->notify();
    });
}

void ValueQueue::notify() {
    notificationPending_ = false;
    if (head_ == values_.size() || !callback_) return;
    // The callback may replace itself; call a copy.
    auto callback = callback_;
    callback(kIOReturnSuccess);
}

}  // namespace mivu::platform::hid
