#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"

namespace mivu::platform::hid {

// The part of a HID manager that is the same on every bus (the simulated and the hidraw one).
// Open, it opens every matching device with its options (a device that appears later too) and
// reports each on a later run-loop turn; a device that goes away before its report is never
// reported, and only reported devices are reported removed. Callbacks pending when the manager
// closes (or is destroyed) are dropped. Matching criteria take effect at the next open; opening an
// open manager changes nothing.
//
// A backend tells which devices are present, which run loop the reports go to and whether an
// open result leaves the device open; its bus calls deviceAppeared() and deviceGone(). Its
// destructor must call close(), while the backend's part still exists.
class MatchingManager : public HIDManager {
  public:
    void setDeviceMatching(std::vector<HIDUsagePair> criteria) override;
    void registerDeviceMatchingCallback(DeviceCallback callback) override;
    void registerDeviceRemovalCallback(DeviceCallback callback) override;
    IOReturn open(uint32_t options) override;
    IOReturn close() override;
    std::vector<HIDDeviceRef> copyDevices() const override;

    // Called by the bus.
    void deviceAppeared(const HIDDeviceRef& device);
    void deviceGone(const HIDDeviceRef& device);

  protected:
    MatchingManager();

    // In the order they were found.
    virtual std::vector<HIDDeviceRef> presentDevices() const = 0;
    // Absent: nothing is reported.
    virtual std::shared_ptr<RunLoop> runLoop() const = 0;
    // Whether the device is open after an open that answered `result` (and must be closed again).
    virtual bool leavesOpen(IOReturn result) const { return result == kIOReturnSuccess; }
    // How the manager opens and closes a matched device; a backend whose devices are shared by
    // several managers may keep each manager's open apart from the others'.
    virtual IOReturn openDevice(HIDDevice& device, uint32_t options) {
        return device.open(options);
    }
    virtual void closeDevice(HIDDevice& device) { device.close(); }

  private:
    struct Entry {
        HIDDeviceRef device;
        bool openedByUs = false;
        bool reported = false;
    };
    enum class Event { Matched, Removed };

    bool matches(const HIDDevice& device) const;
    void add(const HIDDeviceRef& device);
    Entry* find(const HIDDevice* device);
    void post(Event event, HIDDeviceRef device);
    void deliver(Event event, const HIDDeviceRef& device);

    // Posted callbacks hold this weakly to learn whether the manager still lives.
    std::shared_ptr<MatchingManager*> self_;
    std::vector<HIDUsagePair> criteria_;
    DeviceCallback matchingCallback_;
    DeviceCallback removalCallback_;
    bool open_ = false;
    uint32_t options_ = 0;
    uint64_t session_ = 0;  // counts opens, so that callbacks of an earlier open are dropped
    std::vector<Entry> entries_;
};

}  // namespace mivu::platform::hid
