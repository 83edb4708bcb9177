#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/DecodingDevice.h"
#include "platform/hid/ElementTree.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"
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
    RegistryObject service = 0;  // the service object in the simulated registry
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
// describes; values go out only while the device is open and plugged in. A new device is unplugged
// until a facility plugs it in; it belongs to one facility at a time.
//
// Properties: "LocationID" only when `locationID` is set; the vendor, product and version numbers
// always; each text only when it is not empty; the primary usage page and usage from the first
// top-level application collection, when there is one.
//
// Each manager's open is kept apart (openFor/closeFor, one per manager), so that a manager that
// closes and opens again does not undo someone else's open; direct opens nest: every successful
// open() is undone by one close(), the latest first. The device is seized while any open still in
// force asked for the seize option.
class SimHIDDevice final : public hid::DecodingDevice,
                           public std::enable_shared_from_this<SimHIDDevice> {
  public:
    static hid::Result<std::shared_ptr<SimHIDDevice>> create(std::span<const uint8_t> descriptor,
                                                             SimDeviceProperties properties,
                                                             std::shared_ptr<RunLoop> runLoop);
    ~SimHIDDevice() override;

    // HIDDevice
    std::optional<HIDPropertyValue> property(std::string_view key) const override;
    uint64_t serviceID() const override;
    RegistryObject service() const override;
    std::optional<std::vector<const HIDElement*>> copyMatchingElements() const override;
    // kIOReturnNoDevice when unplugged; the configured open result when it is not success.
    IOReturn open(uint32_t options) override;
    // kIOReturnNoDevice when unplugged; kIOReturnNotOpen when there is no open to undo.
    IOReturn close() override;
    // The open of one manager (`opener`), with the results of open(); opening again for the same
    // manager changes nothing.
    IOReturn openFor(const void* opener, uint32_t options);
    // Undoes the manager's open; kIOReturnNotOpen when it has none.
    IOReturn closeFor(const void* opener);
    // kIOReturnNoDevice when unplugged, kIOReturnNotOpen when closed, kIOReturnBadArgument for an
    // element that is not an output or feature element of this device: in these cases the device
    // receives nothing and nothing is recorded. Otherwise the report is built and recorded, and the
    // configured write result is returned; only a successful write changes the element's value.
    IOReturn setValue(const HIDElement& element, int64_t value) override;
    // Open and plugged in.
    bool isOpen() const override;

    // Simulation controls.
    const SimDeviceProperties& properties() const;
    // Delivers one input report now. Returns whether it was delivered: false (delivering nothing)
    // when the device is not open or not plugged in, or when the report does not decode.
    bool sendReport(std::span<const uint8_t> report);
    // Delivers the report at virtual time `at` (absolute run-loop time; a past time means the next
    // turn). Reports due at the same time go out in the order they were scheduled.
    void scheduleReport(double at, std::vector<uint8_t> report);
    // Schedules every report of a recorded device, its times offset by `startTime`.
    void scheduleRecording(const hid::RecordedDevice& recorded, double startTime);
    // Scheduled reports not yet delivered (unplugging drops them).
    size_t scheduledReportCount() const;
    // The result every later feature or output write reports (the write is recorded either way).
    void setWriteResult(IOReturn result);
    const std::vector<SimFeatureWrite>& writes() const;
    // The result every later open() reports; an open that fails leaves the device as it was.
    void setOpenResult(IOReturn result);
    // Makes copyMatchingElements() answer absent, as a device that cannot list its elements.
    void setElementsUnavailable(bool unavailable);
    int openCount() const;
    bool isSeized() const;
    bool isPluggedIn() const;

  private:
    friend class SimHIDFacility;
    struct State;
    explicit SimHIDDevice(std::shared_ptr<const hid::ElementTree> tree);
    std::shared_ptr<RunLoop> runLoop() const override;
    void attach();
    // Closes every open, drops the scheduled reports and stops delivery.
    void detach();
    std::unique_ptr<State> state_;
};

// The simulated HID bus. Managers created from it see every device plugged in while they are open.
// Devices are reported in the order they were plugged in. A manager's matching criteria take
// effect at its next open; opening an open manager changes nothing; a device that goes away before
// a manager reported it is reported neither matched nor removed; callbacks still pending when a
// manager closes are dropped. Access is only reported: it does not stop managers or devices.
class SimHIDFacility final : public HIDFacility {
  public:
    struct State;

    explicit SimHIDFacility(std::shared_ptr<RunLoop> runLoop);
    ~SimHIDFacility() override;

    std::unique_ptr<HIDManager> createManager() override;
    HIDAccess checkAccess() const override;
    // Counts the request; grants access first when grant-on-request is set. Answers whether access
    // is granted.
    bool requestAccess() override;
    std::string accessAdvice() const override { return accessAdvice_; }

    // Connects a device (no effect when it is plugged in already); open managers whose criteria
    // match open it with their options at once and report it on the next run-loop turn.
    void plug(const std::shared_ptr<SimHIDDevice>& device);
    // Disconnects a device: it is closed, its scheduled reports are dropped, and open managers that
    // had reported it report its removal on the next run-loop turn.
    void unplug(const std::shared_ptr<SimHIDDevice>& device);
    std::vector<std::shared_ptr<SimHIDDevice>> pluggedDevices() const;
    // Access starts granted.
    void setAccess(HIDAccess access);
    void setGrantOnRequest(bool grant);
    int accessRequests() const;
    void setAccessAdvice(std::string advice) { accessAdvice_ = std::move(advice); }

    // Builds a device from a descriptor and plugs it in (a convenience for tests).
    hid::Result<std::shared_ptr<SimHIDDevice>> plugNew(std::span<const uint8_t> descriptor,
                                                       SimDeviceProperties properties);

  private:
    std::shared_ptr<State> state_;
    std::string accessAdvice_;
};

}  // namespace mivu::platform::sim
