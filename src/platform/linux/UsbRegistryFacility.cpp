#include "platform/linux/UsbRegistryFacility.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/linux/RegistryObjects.h"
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

// The syspath of a service that is still present.
std::optional<std::string> presentSyspath(udev* context, RegistryObject service) {
    auto syspath = syspathOfRegistryObject(service);
    if (!syspath) return std::nullopt;
    UdevDevicePtr device(udev_device_new_from_syspath(context, syspath->c_str()));
    if (!device) return std::nullopt;
    return syspath;
}

// Path components compared one by one: a parent comes right before its own children, whatever
// characters its siblings' names hold ("a", "a/b", "a.c" rather than "a", "a.c", "a/b").
bool depthFirstBefore(const std::string& left, const std::string& right) {
    size_t l = 0, r = 0;
    while (l < left.size() && r < right.size()) {
        size_t lEnd = std::min(left.find('/', l), left.size());
        size_t rEnd = std::min(right.find('/', r), right.size());
        int order = left.compare(l, lEnd - l, right, r, rEnd - r);
        if (order != 0) return order < 0;
        l = lEnd + 1;
        r = rEnd + 1;
    }
    return left.size() < right.size();
}

std::optional<std::vector<std::string>> syspathsBelow(udev* context, const std::string& syspath) {
    UdevDevicePtr parent(udev_device_new_from_syspath(context, syspath.c_str()));
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!parent || !enumerate) return std::nullopt;
    if (udev_enumerate_add_match_parent(enumerate.get(), parent.get()) < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        std::string path = udevText(udev_list_entry_get_name(entry));
        if (path != syspath && isSysfsDescendant(path, syspath)) paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end(), depthFirstBefore);
    return paths;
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

std::optional<uint64_t> UsbRegistryFacility::registryEntryID(RegistryObject service) const {
    UdevPtr context(udev_new());
    if (!context) return std::nullopt;
    auto syspath = presentSyspath(context.get(), service);
    if (!syspath) return std::nullopt;
    return registryEntryIDOfSyspath(*syspath);
}

std::optional<std::vector<RegistryObject>> UsbRegistryFacility::descendants(
    RegistryObject service) const {
    UdevPtr context(udev_new());
    if (!context) return std::nullopt;
    auto syspath = presentSyspath(context.get(), service);
    if (!syspath) return std::nullopt;
    auto paths = syspathsBelow(context.get(), *syspath);
    if (!paths) return std::nullopt;
    std::vector<RegistryObject> objects;
    for (const auto& path : *paths) objects.push_back(registryObjectOfSyspath(path));
    return objects;
}

}  // namespace mivu::platform::linux
