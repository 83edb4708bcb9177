#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/ElementTree.h"
#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::platform::sim {

struct SimDeviceProperties {
    std::optional<uint32_t> locationID;  // absent: the device has no "LocationID" property
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    uint32_t versionNumber = 0;
    std::string product;
    std::string manufacturer;
    std::string serialNumber;
    std::string transport = "USB";
    uint64_t serviceID = 0;
};

// One feature or output write, as the device received it.
struct SimFeatureWrite {
    uint32_t cookie = 0;
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    uint32_t reportID = 0;
    int64_t value = 0;
    std::vector<uint8_t> report;  // the report as sent
    double time = 0;
    IOReturn result = kIOReturnSuccess;
};

class SimHIDFacility;

// A simulated HID interface built from a report descriptor. Reports are delivered as HIDDevice
// describes; values go out only while the device is open and plugged in.
class SimHIDDevice final : public HIDDevice, public std::enable_shared_from_this<SimHIDDevice> {
public:
    static hid::Result<std::shared_ptr<SimHIDDevice>> create(std::span<const uint8_t> descriptor,
                                                             SimDeviceProperties properties,
                                                             std::shared_ptr<RunLoop> runLoop);
    ~SimHIDDevice() override;

    // HIDDevice
    std::optional<HIDPropertyValue> property(std::string_view key) const override;
    std::vector<HIDUsagePair> usagePairs() const override;
    uint64_t serviceID() const override;
    std::optional<std::vector<const HIDElement*>> copyMatchingElements() const override;
    IOReturn open(uint32_t options) override;
    IOReturn close() override;
    IOReturn setValue(const HIDElement& element, int64_t value) override;
    std::optional<HIDValue> getValue(const HIDElement& element) const override;
    void registerInputValueCallback(InputValueCallback callback) override;
    void registerInputReportCallback(InputReportCallback callback) override;
    std::shared_ptr<HIDQueue> createQueue(int depth) override;

    // Simulation controls.
    const hid::ElementTree& tree() const;
    const SimDeviceProperties& properties() const;
    // Delivers one input report now. Returns false (delivering nothing) when it does not decode.
    bool sendReport(std::span<const uint8_t> report);
    // Delivers the report at virtual time `at` (absolute run-loop time).
    void scheduleReport(double at, std::vector<uint8_t> report);
    // Schedules every report of a recorded device, its times offset by `startTime`.
    void scheduleRecording(const hid::RecordedDevice& recorded, double startTime);
    // The result every later feature or output write reports (the write is recorded either way).
    void setWriteResult(IOReturn result);
    const std::vector<SimFeatureWrite>& writes() const;
    // Makes copyMatchingElements() answer absent, as a device that cannot list its elements.
    void setElementsUnavailable(bool unavailable);
    int openCount() const;
    bool isSeized() const;
    bool isPluggedIn() const;

private:
    friend class SimHIDFacility;
    struct State;
    SimHIDDevice();
    std::unique_ptr<State> state_;
};

// The simulated HID bus. Managers created from it see every device plugged in while they are open.
class SimHIDFacility final : public HIDFacility {
public:
    explicit SimHIDFacility(std::shared_ptr<RunLoop> runLoop);
    ~SimHIDFacility() override;

    std::unique_ptr<HIDManager> createManager() override;
    HIDAccess checkAccess() const override;
    bool requestAccess() override;

    // Connects a device; open managers whose criteria match report it on the next run-loop turn.
    void plug(const std::shared_ptr<SimHIDDevice>& device);
    // Disconnects a device: it is closed, its scheduled reports are dropped, and open managers that
    // had reported it report its removal on the next run-loop turn.
    void unplug(const std::shared_ptr<SimHIDDevice>& device);
    std::vector<std::shared_ptr<SimHIDDevice>> pluggedDevices() const;
    void setAccess(HIDAccess access);
    int accessRequests() const;

    // Builds a device from a descriptor and plugs it in (a convenience for tests).
    hid::Result<std::shared_ptr<SimHIDDevice>> plugNew(std::span<const uint8_t> descriptor,
                                                       SimDeviceProperties properties);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace mivu::platform::sim
