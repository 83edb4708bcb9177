#include "platform/linux/UsbRegistryFacility.h"

#include <charconv>
#include <string>

#include "platform/linux/Udev.h"
#include "platform/linux/UsbLocationID.h"

namespace mivu::platform::linux {
namespace {

std::optional<int64_t> hexNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

void putNumber(RegistryProperties& properties, std::string_view key, std::optional<int64_t> value) {
    if (value) properties.emplace(key, *value);
}

void putText(RegistryProperties& properties, std::string_view key,
             std::optional<std::string> value) {
    if (value) properties.emplace(key, std::move(*value));
}

RegistryProperties propertiesOf(udev_device* device) {
    RegistryProperties properties;
    std::string sysname = udevText(udev_device_get_sysname(device));
    properties.emplace(kUSBDeviceLocationIDKey, int64_t{locationIDOfUsbDevice(sysname)});
    putNumber(properties, kUSBVendorIDKey, hexNumber(udevAttribute(device, "idVendor")));
    putNumber(properties, kUSBProductIDKey, hexNumber(udevAttribute(device, "idProduct")));
    putNumber(properties, kUSBDeviceReleaseNumberKey,
              hexNumber(udevAttribute(device, "bcdDevice")));
    putText(properties, kUSBProductStringKey, udevAttribute(device, "product"));
    putText(properties, kUSBVendorStringKey, udevAttribute(device, "manufacturer"));
    putText(properties, kUSBSerialNumberStringKey, udevAttribute(device, "serial"));
    return properties;
}

}  // namespace

std::optional<std::vector<USBDeviceEntry>> UsbRegistryFacility::usbDevices() const {
    UdevPtr context(udev_new());
    if (!context) return std::nullopt;
    std::vector<USBDeviceEntry> entries;
    for (const auto& path : udevDevicesOf(context.get(), "usb", "usb_device")) {
        UdevDevicePtr device(udev_device_new_from_syspath(context.get(), path.c_str()));
        if (!device) {
            entries.push_back(USBDeviceEntry{});
            continue;
        }
        entries.push_back(USBDeviceEntry{propertiesOf(device.get())});
    }
    return entries;
}

}  // namespace mivu::platform::linux
