#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mivu::platform {

// A registry property value, of the kinds the registry holds: boolean, number, text or data.
using RegistryData = std::vector<uint8_t>;
using RegistryValue = std::variant<bool, int64_t, double, std::string, RegistryData>;
using RegistryProperties = std::map<std::string, RegistryValue>;

// Property names of USB device entries.
inline constexpr std::string_view kUSBDeviceLocationIDKey = "locationID";
inline constexpr std::string_view kUSBDeviceLegacyLocationIDKey = "LocationID";
inline constexpr std::string_view kUSBProductStringKey = "USB Product Name";
inline constexpr std::string_view kUSBProductKey = "Product";
inline constexpr std::string_view kUSBVendorStringKey = "USB Vendor Name";
inline constexpr std::string_view kUSBVendorIDKey = "idVendor";
inline constexpr std::string_view kUSBProductIDKey = "idProduct";
inline constexpr std::string_view kUSBDeviceReleaseNumberKey = "bcdDevice";
inline constexpr std::string_view kUSBSerialNumberStringKey = "kUSBSerialNumberString";
inline constexpr std::string_view kUSBSerialNumberKey = "SerialNumber";

// A handle of a registry object (a service), as the HID facility gives it for a device.
using RegistryObject = uint32_t;

// One registry entry of the USB device class.
struct USBDeviceEntry {
    // The entry's properties; absent when they could not be copied or are not keyed by texts.
    std::optional<RegistryProperties> properties;
};

// The registry of attached USB devices. Every answer is read afresh from the system.
class USBRegistryFacility {
  public:
    virtual ~USBRegistryFacility() = default;
    // Every entry of the USB device class, in the registry's order; absent when the registry
    // cannot be searched.
    virtual std::optional<std::vector<USBDeviceEntry>> usbDevices() const = 0;
    // The 64-bit registry entry ID of the registry object `service`; absent when it cannot be
    // read. A registry that keeps no service objects reads none.
    virtual std::optional<uint64_t> registryEntryID(RegistryObject service) const {
        (void)service;
        return std::nullopt;
    }
    // Every descendant of `service` in the service plane, recursively, in iteration order (depth
    // first); absent when the walk cannot be made. A registry that keeps no service objects walks
    // none.
    virtual std::optional<std::vector<RegistryObject>> descendants(RegistryObject service) const {
        (void)service;
        return std::nullopt;
    }
};

}  // namespace mivu::platform
