#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/HIDElement.h"
#include "platform/USBRegistry.h"

namespace mivu::platform {

// IOKit result codes, printed as "0x%08x".
using IOReturn = int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xe00002c0);
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);
inline constexpr IOReturn kIOReturnExclusiveAccess = static_cast<IOReturn>(0xe00002c5);
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xe00002c7);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xe00002cd);
inline constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xe00002e2);

// Open options.
inline constexpr uint32_t kIOHIDOptionsTypeNone = 0;
inline constexpr uint32_t kIOHIDOptionsTypeSeizeDevice = 1;

// Device property keys. Numbers are int64_t, texts std::string.
inline constexpr std::string_view kIOHIDLocationIDKey = "LocationID";
inline constexpr std::string_view kIOHIDVendorIDKey = "VendorID";
inline constexpr std::string_view kIOHIDProductIDKey = "ProductID";
inline constexpr std::string_view kIOHIDVersionNumberKey = "VersionNumber";
inline constexpr std::string_view kIOHIDProductKey = "Product";
inline constexpr std::string_view kIOHIDManufacturerKey = "Manufacturer";
inline constexpr std::string_view kIOHIDSerialNumberKey = "SerialNumber";
inline constexpr std::string_view kIOHIDTransportKey = "Transport";
inline constexpr std::string_view kIOHIDPrimaryUsagePageKey = "PrimaryUsagePage";
inline constexpr std::string_view kIOHIDPrimaryUsageKey = "PrimaryUsage";

using HIDPropertyValue = std::variant<int64_t, std::string>;

struct HIDUsagePair {
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    bool operator==(const HIDUsagePair&) const = default;
};

// One input value. `timestamp` is the run loop's clock at delivery.
struct HIDValue {
    const HIDElement* element = nullptr;
    int64_t integerValue = 0;
    double timestamp = 0;
};

// The decoded values of one input report: exactly the values that report delivers to the queues and
// to the input value callback, in the same order and with the same time stamp. The values (and the
// span over them) are valid only during the callback.
struct HIDInputReportValues {
    uint32_t reportID = 0;  // 0 when the descriptor uses no report IDs
    double timestamp = 0;
    std::span<const HIDValue> values;
};

class HIDQueue;

// One HID interface. Elements and values stay valid as long as the device object lives.
//
// Delivery of an input report, while the device is open: the report is decoded, then for every
// non-constant input element of that report, in cookie order (which is the order of the fields in
// the report), its value goes first to every started queue that contains the element and then to
// the input value callback. Every such element is delivered with every report, changed or not.
// After the values, the input report values callback receives all of them at once, as one
// HIDInputReportValues; then the input report callback receives the raw report (report ID byte
// included when the descriptor uses report IDs). A reader that handles whole reports registers
// only the report values callback and pays nothing per value. Queues tell their value-available
// callback on a later turn of the run loop, once for everything enqueued until then. A report that
// does not decode is dropped whole.
class HIDDevice {
  public:
    using InputValueCallback = std::function<void(IOReturn result, const HIDValue& value)>;
    using InputReportCallback =
        std::function<void(IOReturn result, uint32_t reportID, std::span<const uint8_t> report)>;
    using InputReportValuesCallback =
        std::function<void(IOReturn result, const HIDInputReportValues& report)>;

    virtual ~HIDDevice() = default;

    virtual std::optional<HIDPropertyValue> property(std::string_view key) const = 0;
    // The usage pairs of the interface's top-level application collections, in descriptor order.
    virtual std::vector<HIDUsagePair> usagePairs() const = 0;
    // Registry entry ID of the interface's service; 0 when it cannot be read.
    virtual uint64_t serviceID() const = 0;
    // The interface's service in the USB registry (its entry ID is serviceID()); 0 where the
    // registry keeps no service objects.
    virtual RegistryObject service() const { return 0; }

    // Every element, collections included, in cookie order; absent when the list cannot be
    // obtained.
    virtual std::optional<std::vector<const HIDElement*>> copyMatchingElements() const = 0;

    virtual IOReturn open(uint32_t options) = 0;
    virtual IOReturn close() = 0;

    // Writes one output or feature element (its report is sent with the other fields of that
    // report at their current values).
    virtual IOReturn setValue(const HIDElement& element, int64_t value) = 0;
    // The element's current value: the latest input value, or the latest written value (0 before
    // either). Absent when the device is not open or the element is not one of its own.
    virtual std::optional<HIDValue> getValue(const HIDElement& element) const = 0;

    // An empty callback removes the registered one.
    virtual void registerInputValueCallback(InputValueCallback callback) = 0;
    virtual void registerInputReportCallback(InputReportCallback callback) = 0;
    virtual void registerInputReportValuesCallback(InputReportValuesCallback callback) = 0;

    virtual std::shared_ptr<HIDQueue> createQueue(int depth) = 0;

    std::optional<int64_t> intProperty(std::string_view key) const {
        auto value = property(key);
        if (!value) return std::nullopt;
        if (auto* number = std::get_if<int64_t>(&*value)) return *number;
        return std::nullopt;
    }
    std::optional<std::string> stringProperty(std::string_view key) const {
        auto value = property(key);
        if (!value) return std::nullopt;
        if (auto* text = std::get_if<std::string>(&*value)) return *text;
        return std::nullopt;
    }
};

using HIDDeviceRef = std::shared_ptr<HIDDevice>;

// A value queue of one device. Holds at most `depth` values; values arriving while it is full are
// dropped. Only elements added to it are enqueued, and only while it is started.
class HIDQueue {
  public:
    using ValueAvailableCallback = std::function<void(IOReturn result)>;

    virtual ~HIDQueue() = default;
    virtual void addElement(const HIDElement& element) = 0;
    virtual bool containsElement(const HIDElement& element) const = 0;
    virtual void start() = 0;
    // Stops enqueueing and drops what is queued.
    virtual void stop() = 0;
    virtual void registerValueAvailableCallback(ValueAvailableCallback callback) = 0;
    // The oldest queued value, or absent when the queue is empty.
    virtual std::optional<HIDValue> copyNextValue() = 0;
};

// Watches the HID bus for interfaces whose top-level collections match any of the criteria.
// Callbacks arrive on the run loop: after open, one matching call for every matching interface
// present, then one per interface that appears; one removal call per matched interface that goes.
// Open opens every matched interface with the manager's options; close closes them and stops
// the callbacks.
class HIDManager {
  public:
    using DeviceCallback =
        std::function<void(IOReturn result, HIDManager* sender, const HIDDeviceRef& device)>;

    virtual ~HIDManager() = default;
    // An empty list matches every interface.
    virtual void setDeviceMatching(std::vector<HIDUsagePair> criteria) = 0;
    virtual void registerDeviceMatchingCallback(DeviceCallback callback) = 0;
    virtual void registerDeviceRemovalCallback(DeviceCallback callback) = 0;
    virtual IOReturn open(uint32_t options) = 0;
    virtual IOReturn close() = 0;
    // The matched interfaces present now (only while open).
    virtual std::vector<HIDDeviceRef> copyDevices() const = 0;
};

enum class HIDAccess { Granted, Denied, Unknown };

class HIDFacility {
  public:
    virtual ~HIDFacility() = default;
    virtual std::unique_ptr<HIDManager> createManager() = 0;
    // Input-monitoring permission.
    virtual HIDAccess checkAccess() const = 0;
    virtual bool requestAccess() = 0;
    // What the user must do to grant the permission, as one line for the log; empty where the
    // system's own prompt tells them.
    virtual std::string accessAdvice() const { return {}; }
};

}  // namespace mivu::platform
