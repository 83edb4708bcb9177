#pragma once

#include <libudev.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mivu::platform::linux {

// Owning handles for libudev objects, and the few questions the HID backend asks them.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

// Texts that may be absent: an empty text counts as absent.
std::optional<std::string> udevProperty(udev_device* device, const char* key);
std::optional<std::string> udevAttribute(udev_device* device, const char* name);
std::string udevText(const char* text);

// The syspaths of every device of `subsystem` (with `devtype` unless null), in sysfs order.
std::vector<std::string> udevDevicesOf(udev* context, const char* subsystem,
                                       const char* devtype = nullptr);

// Whether `path` is `ancestor` or lies below it in sysfs.
bool isSysfsDescendant(const std::string& path, const std::string& ancestor);

}  // namespace mivu::platform::linux
