#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimHIDFacilityState.h"

namespace mivu::platform::sim {

// A manager on the simulated bus. Open, it opens every matching device with its options (a device
// plugged in later too) and reports each on a later run-loop turn; a device that goes away before
// its report is never reported, and only reported devices are reported removed. Callbacks pending
// when the manager closes (or is destroyed) are dropped. Matching criteria take effect at the next
// open; opening an open manager changes nothing.
class SimHIDManager final : public HIDManager {
  public:
    explicit SimHIDManager(std::shared_ptr<SimHIDFacility::State> bus);
    ~SimHIDManager() override;

    void setDeviceMatching(std::vector<HIDUsagePair> criteria) override;
    void registerDeviceMatchingCallback(DeviceCallback callback) override;
    void registerDeviceRemovalCallback(DeviceCallback callback) override;
    IOReturn open(uint32_t options) override;
    IOReturn close() override;
    std::vector<HIDDeviceRef> copyDevices() const override;

    // Called by the facility.
    void devicePlugged(const std::shared_ptr<SimHIDDevice>& device);
    void deviceUnplugged(const std::shared_ptr<SimHIDDevice>& device);

  private:
    struct Entry {
        std::shared_ptr<SimHIDDevice> device;
        bool openedByUs = false;
        bool reported = false;
    };
    enum class Event { Matched, Removed };

    bool matches(const SimHIDDevice& device) const;
    void add(const std::shared_ptr<SimHIDDevice>& device);
    Entry* find(const SimHIDDevice* device);
    void post(Event event, std::shared_ptr<SimHIDDevice> device);
    void deliver(Event event, const std::shared_ptr<SimHIDDevice>& device);

    std::shared_ptr<SimHIDFacility::State> bus_;
    // Posted callbacks hold this weakly to learn whether the manager still lives.
    std::shared_ptr<SimHIDManager*> self_;
    std::vector<HIDUsagePair> criteria_;
    DeviceCallback matchingCallback_;
    DeviceCallback removalCallback_;
    bool open_ = false;
    uint32_t options_ = 0;
    uint64_t session_ = 0;  // counts opens, so that callbacks of an earlier open are dropped
    std::vector<Entry> entries_;
};

}  // namespace mivu::platform::sim
