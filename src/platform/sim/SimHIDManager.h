#pragma once

#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/hid/MatchingManager.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimHIDFacilityState.h"

namespace mivu::platform::sim {

// A manager on the simulated bus (the rules in hid::MatchingManager): it sees the devices plugged
// in, in plug order, and reports on the bus's run loop.
class SimHIDManager final : public hid::MatchingManager {
  public:
    explicit SimHIDManager(std::shared_ptr<SimHIDFacility::State> bus);
    ~SimHIDManager() override;

  private:
    std::vector<HIDDeviceRef> presentDevices() const override;
    std::shared_ptr<RunLoop> runLoop() const override;
    // Each manager's open of a device is its own (see SimHIDDevice::openFor).
    IOReturn openDevice(HIDDevice& device, uint32_t options) override;
    void closeDevice(HIDDevice& device) override;

    std::shared_ptr<SimHIDFacility::State> bus_;
};

}  // namespace mivu::platform::sim
