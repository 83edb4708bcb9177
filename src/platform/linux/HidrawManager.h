#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/linux/HidrawDevice.h"

namespace mivu::platform::linux {

// The present hidraw devices that managers see; the facility keeps it.
class HidrawBus {
  public:
    virtual ~HidrawBus() = default;
    virtual std::shared_ptr<RunLoop> busRunLoop() const = 0;
    // In the order they were found.
    virtual std::vector<std::shared_ptr<HidrawDevice>> presentDevices() const = 0;
    virtual void addManager(class HidrawManager* manager) = 0;
    virtual void removeManager(class HidrawManager* manager) = 0;
};

// A manager over the hidraw devices, with the semantics of the simulated one: open, it opens every
// matching device with its options (a device that appears later too) and reports each on a later
// run-loop turn; a device that goes away before its report is never reported, and only reported
// devices are reported removed. Callbacks pending when the manager closes (or is destroyed) are
// dropped. Matching criteria take effect at the next open; opening an open manager changes
// nothing.
class HidrawManager final : public HIDManager {
  public:
    explicit HidrawManager(std::shared_ptr<HidrawBus> bus);
    ~HidrawManager() override;

    void setDeviceMatching(std::vector<HIDUsagePair> criteria) override;
    void registerDeviceMatchingCallback(DeviceCallback callback) override;
    void registerDeviceRemovalCallback(DeviceCallback callback) override;
    IOReturn open(uint32_t options) override;
    IOReturn close() override;
    std::vector<HIDDeviceRef> copyDevices() const override;

    // Called by the facility.
    void deviceAppeared(const std::shared_ptr<HidrawDevice>& device);
    void deviceGone(const std::shared_ptr<HidrawDevice>& device);

  private:
    struct Entry {
        std::shared_ptr<HidrawDevice> device;
        bool openedByUs = false;
        bool reported = false;
    };
    enum class Event { Matched, Removed };

    bool matches(const HidrawDevice& device) const;
    void add(const std::shared_ptr<HidrawDevice>& device);
    Entry* find(const HidrawDevice* device);
    void post(Event event, std::shared_ptr<HidrawDevice> device);
    void deliver(Event event, const std::shared_ptr<HidrawDevice>& device);

    std::shared_ptr<HidrawBus> bus_;
    std::shared_ptr<HidrawManager*> self_;
    std::vector<HIDUsagePair> criteria_;
    DeviceCallback matchingCallback_;
    DeviceCallback removalCallback_;
    bool open_ = false;
    uint32_t options_ = 0;
    uint64_t session_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace mivu::platform::linux
