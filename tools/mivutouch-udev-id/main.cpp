// mivutouch-udev-id: tells udev whether the user at the seat may open a hidraw or evdev node,
// from the report descriptors in sysfs. The udev rule imports its output.

#include <iostream>
#include <string_view>

#include "SeatAccess.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::cerr << "Usage: mivutouch-udev-id SYSPATH\n"
                     "Prints MIVUTOUCH_ACCESS=touchscreen for the hidraw and evdev nodes of a HID "
                     "device with a touch screen\ncollection, MIVUTOUCH_ACCESS=mouse-interface for "
                     "those of a mouse or pointer interface of a USB\ndevice that has one, and "
                     "nothing for any other node.\n";
        return 2;
    }
    std::cout << mivu::udevid::udevProperties(mivu::udevid::seatAccessFor(argv[1]));
    return 0;
}
