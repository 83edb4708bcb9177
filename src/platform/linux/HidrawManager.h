#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/MatchingManager.h"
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

// A manager over the hidraw devices (the rules in hid::MatchingManager, which the HID contract
// tests check on the simulated bus too): it sees the present devices in the order they were found
// and reports on the bus's run loop.
class HidrawManager final : public hid::MatchingManager {
  public:
    explicit HidrawManager(std::shared_ptr<HidrawBus> bus);
    ~HidrawManager() override;

  private:
    std::vector<HIDDeviceRef> presentDevices() const override;
    std::shared_ptr<RunLoop> runLoop() const override;
    // A seize that another program refuses still opens the device (it works unseized).
    bool leavesOpen(IOReturn result) const override;
    // Each manager's open of a device is its own (see HidrawDevice::openFor).
    IOReturn openDevice(HIDDevice& device, uint32_t options) override;
    void closeDevice(HIDDevice& device) override;

    std::shared_ptr<HidrawBus> bus_;
};

}  // namespace mivu::platform::linux
