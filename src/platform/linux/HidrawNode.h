#pragma once

#include <libudev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/Result.h"

namespace mivu::platform::linux {

// Bus numbers of HID_ID (linux/input.h).
inline constexpr uint32_t kHidBusUsb = 0x03;
inline constexpr uint32_t kHidBusBluetooth = 0x05;
inline constexpr uint32_t kHidBusVirtual = 0x06;
inline constexpr uint32_t kHidBusI2C = 0x18;

// What udev tells about one hidraw node, its HID device and, on USB, its USB interface and device.
struct HidrawNode {
    std::string devnode;     // "/dev/hidraw0"
    std::string syspath;     // of the hidraw node
    std::string hidSyspath;  // of the HID device, the parent of the hidraw node and its evdev nodes
    uint32_t bus = 0;        // from HID_ID
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    std::string name;                 // HID_NAME
    std::string phys;                 // HID_PHYS: "usb-0000:00:14.0-2.3/input0"
    std::string uniq;                 // HID_UNIQ
    std::string usbInterfaceSyspath;  // empty when not on USB
    std::string usbDeviceSyspath;     // empty when not on USB
    std::string usbDeviceName;        // the USB device's sysname, "1-2.3"
    uint32_t versionNumber = 0;       // bcdDevice, 0 when not on USB
    std::string product;              // the USB product string, else HID_NAME
    std::string manufacturer;         // the USB manufacturer string
    std::string serialNumber;         // the USB serial number, else HID_UNIQ
    uint32_t locationID = 0;          // see UsbLocationID.h
    uint64_t serviceID = 0;           // registryEntryIDOfSyspath(hidSyspath)
};

// The description of a hidraw device, or why there is none (no HID parent, no device node).
hid::Result<HidrawNode> describeHidrawNode(udev_device* hidraw);

// "USB", "Bluetooth", "I2C", "Virtual" or "Unknown".
const char* transportName(uint32_t bus);

// The report descriptor through HIDIOCGRDESCSIZE / HIDIOCGRDESC on an open node.
hid::Result<std::vector<uint8_t>> readReportDescriptor(int fd);

// The report descriptor of a node: from the node itself when it can be opened, else from the HID
// device's "report_descriptor" attribute in sysfs (readable without access to the node).
hid::Result<std::vector<uint8_t>> loadReportDescriptor(const HidrawNode& node);

}  // namespace mivu::platform::linux
