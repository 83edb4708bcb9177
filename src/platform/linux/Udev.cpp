#include "platform/linux/Udev.h"

namespace mivu::platform::linux {

std::string udevText(const char* text) {
    return text ? std::string(text) : std::string();
}

std::optional<std::string> udevProperty(udev_device* device, const char* key) {
    std::string value = udevText(device ? udev_device_get_property_value(device, key) : nullptr);
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> udevAttribute(udev_device* device, const char* name) {
    std::string value = udevText(device ? udev_device_get_sysattr_value(device, name) : nullptr);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (value.empty()) return std::nullopt;
    return value;
}

std::vector<std::string> udevDevicesOf(udev* context, const char* subsystem, const char* devtype) {
    std::vector<std::string> paths;
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate) return paths;
    udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) return paths;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const char* path = udev_list_entry_get_name(entry);
        if (!path) continue;
        if (devtype) {
            UdevDevicePtr device(udev_device_new_from_syspath(context, path));
            if (!device || udevText(udev_device_get_devtype(device.get())) != devtype) continue;
        }
        paths.emplace_back(path);
    }
    return paths;
}

bool isSysfsDescendant(const std::string& path, const std::string& ancestor) {
    if (ancestor.empty() || !path.starts_with(ancestor)) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == '/';
}

}  // namespace mivu::platform::linux
