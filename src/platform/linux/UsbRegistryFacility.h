#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/USBRegistry.h"

namespace mivu::platform::linux {

// The USB devices under /sys/bus/usb/devices (root hubs included), read afresh on every call, with
// the properties the system's registry gives a USB device: "locationID" (see UsbLocationID.h),
// "idVendor", "idProduct" and "bcdDevice" (from the hex attributes), "USB Product Name",
// "USB Vendor Name" and "kUSBSerialNumberString" (each only when the device has that string).
//
// Services are the udev devices behind the handles of RegistryObjects.h. A service that has gone
// from sysfs, or a handle never given out, has neither an entry ID nor descendants.
class UsbRegistryFacility final : public USBRegistryFacility {
  public:
    std::optional<std::vector<USBDeviceEntry>> usbDevices() const override;
    std::optional<uint64_t> registryEntryID(RegistryObject service) const override;
    // Every udev device below the service in sysfs, parents before their children, siblings in
    // name order: for a HID device its input devices, each followed by its event, mouse and
    // joystick nodes, and its hidraw node.
    std::optional<std::vector<RegistryObject>> descendants(RegistryObject service) const override;
};

}  // namespace mivu::platform::linux
