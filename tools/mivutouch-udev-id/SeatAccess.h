#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mivu::udevid {

// What a HID interface's report descriptor declares, as far as seat access is concerned.
enum class InterfaceKind {
    TouchScreen,  // an application collection Digitizers / Touch Screen
    Pointer,      // a Generic Desktop Mouse or Pointer collection and no keyboard or keypad
    Other,        // anything else, a keyboard beside a mouse, or a descriptor that does not parse
};

InterfaceKind classifyDescriptor(std::span<const uint8_t> descriptor);

// Why the user at the seat may open a node.
enum class SeatAccess {
    None,
    TouchScreen,     // the node belongs to a HID device with a touch screen collection
    MouseInterface,  // a pointer interface of a USB device one of whose interfaces is a touchscreen
};

// The access for the hidraw or evdev node at SYSPATH (a sysfs directory, as udev's $sys$devpath):
// its HID device is the nearest directory at or above it with a report_descriptor; the other
// interfaces of a USB device are the HID devices below the USB device (the directory above the
// interface, which has idVendor). Nothing outside sysfs is read.
SeatAccess seatAccessFor(const std::string& syspath);

// The udev property lines for an access ("MIVUTOUCH_ACCESS=touchscreen\n"), empty for none.
std::string udevProperties(SeatAccess access);

}  // namespace mivu::udevid
