#pragma once

#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/ElementTree.h"

namespace mivu::platform::hid {

// The value queue of a HID device, the same for every backend that decodes reports with our codec
// (the simulated and the hidraw device). It holds the device's element tree, so the elements of
// queued values stay valid however long the queue outlives its device.
class ValueQueue final : public HIDQueue, public std::enable_shared_from_this<ValueQueue> {
  public:
    ValueQueue(std::shared_ptr<const ElementTree> tree, const std::shared_ptr<RunLoop>& runLoop,
               int depth);

    void addElement(const HIDElement& element) override;
    bool containsElement(const HIDElement& element) const override;
    void start() override;
    void stop() override;
    void registerValueAvailableCallback(ValueAvailableCallback callback) override;
    std::optional<HIDValue> copyNextValue() override;

    // Called by the device for every value it delivers. Takes the value when the queue is started,
    // holds the element and has room; the first value taken after a notification schedules the
    // next.
    void enqueue(const HIDValue& value);

  private:
    void notify();

    std::shared_ptr<const ElementTree> tree_;
    std::weak_ptr<RunLoop> runLoop_;
    size_t depth_;
    bool started_ = false;
    bool notificationPending_ = false;
    bool holds(const HIDElement* element) const;

    std::vector<uint8_t> elements_;  // by cookie - 1: whether the element is queued
    // Queued values from head_ on; the storage is kept when the queue runs empty, so that a steady
    // stream of reports allocates nothing.
    std::vector<HIDValue> values_;
    size_t head_ = 0;
    ValueAvailableCallback callback_;
};

}  // namespace mivu::platform::hid
