#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/ElementTree.h"
#include "platform/hid/ReportCodec.h"
#include "platform/hid/ValueQueue.h"

namespace mivu::platform::hid {

// The part of a HID device that is the same wherever our parser and codec read the reports (the
// simulated and the hidraw device): usage pairs from the element tree, the current value of every
// element, value queues, the three input callbacks, and the delivery of one input report in the
// order HIDDevice promises. A backend says whether the device is open and which run loop it is on,
// opens, closes and writes, and hands every input report it receives to deliverReport().
class DecodingDevice : public HIDDevice {
  public:
    std::vector<HIDUsagePair> usagePairs() const override;
    std::optional<HIDValue> getValue(const HIDElement& element) const override;
    void registerInputValueCallback(InputValueCallback callback) override;
    void registerInputReportCallback(InputReportCallback callback) override;
    void registerInputReportValuesCallback(InputReportValuesCallback callback) override;
    // A depth below 1 counts as 1. The queue may outlive the device; it keeps the elements alive.
    std::shared_ptr<HIDQueue> createQueue(int depth) override;

    const ElementTree& tree() const { return *tree_; }
    // Whether reports are delivered: open, and still there.
    virtual bool isOpen() const = 0;

  protected:
    explicit DecodingDevice(std::shared_ptr<const ElementTree> tree);

    // Weak where the device may outlive it; absent then.
    virtual std::shared_ptr<RunLoop> runLoop() const = 0;
    // The run loop's clock, 0 without one.
    double now() const;
    bool owns(const HIDElement& element) const { return tree_->owns(&element); }
    // The primary usage page and usage: those of the first top-level application collection.
    std::optional<HIDPropertyValue> primaryUsageProperty(std::string_view key) const;

    // Decodes one input report, keeps its values as the elements' current values and delivers
    // them; false when it does not decode (it is dropped whole then). Delivery stops as soon as a
    // callback closes the device. The caller keeps the device alive: a callback may drop the last
    // outside reference to it.
    bool deliverReport(std::span<const uint8_t> report);
    // Called once a report has decoded, before any of its values goes out.
    virtual void reportDecoded() {}

    // The report that writes `value` into an output or feature element of this device, with the
    // other fields of that report at their current values: kIOReturnBadArgument for any other
    // element, kIOReturnError when it does not encode.
    IOReturn buildWrite(const HIDElement& element, int64_t value,
                        std::vector<uint8_t>& report) const;
    // After a successful write.
    void setCurrentValue(const HIDElement& element, int64_t value);
    // By cookie - 1; absent before the element had a value.
    const std::vector<std::optional<HIDValue>>& currentValues() const { return current_; }

  private:
    void deliverValues(const std::vector<ElementValue>& values, double now);
    void deliverReportValues(const std::vector<ElementValue>& values, uint32_t reportID,
                             double now);

    std::shared_ptr<const ElementTree> tree_;
    std::vector<std::optional<HIDValue>> current_;  // by cookie - 1
    InputValueCallback valueCallback_;
    InputReportCallback reportCallback_;
    InputReportValuesCallback reportValuesCallback_;
    std::vector<std::weak_ptr<ValueQueue>> queues_;
    // Bumped whenever the value listeners change, so that a delivery in progress sees the change.
    uint64_t listenersVersion_ = 0;
    // Reused by every report, so that delivering one allocates nothing.
    std::vector<ElementValue> decoded_;
    std::vector<HIDValue> reportValues_;
};

}  // namespace mivu::platform::hid
