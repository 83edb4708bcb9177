#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivu::platform::linux {

// LocationIDs of HID devices, equal for every interface of one physical device.
//
// A USB device gets its bus number in the top byte and one nibble per port of its port path below
// it, from the highest nibble down: bus 1, ports 2.3 -> 0x01230000. That form needs a bus from 1
// to 0xEF, one to six ports, each from 1 to 15.
//
// Everything else (non-USB buses such as I2C and Bluetooth, a port above 15, more than six hub
// levels) gets a stable 32-bit FNV-1a hash of its physical path, folded into 0xF0000000-0xFFFFFFFF,
// a range the USB form never reaches. No LocationID is ever 0.

inline constexpr uint32_t kReservedLocationIDBase = 0xF0000000;

// The USB form, or absent when the bus and ports do not fit it.
std::optional<uint32_t> usbLocationID(uint32_t bus, std::span<const uint32_t> ports);

// The reserved form: a hash of `physicalPath` in 0xF0000000-0xFFFFFFFF.
uint32_t reservedLocationID(std::string_view physicalPath);

// A USB device path as sysfs names it: "BUS-PORT.PORT..." ("1-2.3"); the root hub "usb1" and
// interface names ("1-2.3:1.0") are not device paths. Absent when it is not of that form.
struct UsbDevicePath {
    uint32_t bus = 0;
    std::vector<uint32_t> ports;
};
std::optional<UsbDevicePath> parseUsbDevicePath(std::string_view sysname);

// The LocationID of a USB device from its sysfs name: the USB form when it fits, else the
// reserved hash of "usb-" + the name.
uint32_t locationIDOfUsbDevice(std::string_view sysname);

// The physical path by which a device that is not on USB is hashed: the HID device's physical
// path without a trailing "/inputN" (which names one interface), followed by "/" and its unique
// identifier when it has one (a Bluetooth device's address: its physical path is the adapter's).
std::string nonUsbPhysicalPath(std::string_view hidPhys, std::string_view hidUniq);

}  // namespace mivu::platform::linux
