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
class UsbRegistryFacility final : public USBRegistryFacility {
  public:
    std::optional<std::vector<USBDeviceEntry>> usbDevices() const override;
};

}  // namespace mivu::platform::linux
