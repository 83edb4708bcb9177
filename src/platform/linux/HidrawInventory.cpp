#include "platform/linux/HidrawInventory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hid/DescriptorParser.h"
#include "platform/linux/Udev.h"

namespace mivu::platform::linux {

std::string whyNotOpenable(const std::string& devnode) {
    int fd = ::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return "cannot open " + devnode + " for reading and writing: " + std::strerror(errno);
}

std::vector<HidrawListing> listHidrawNodes() {
    std::vector<HidrawListing> listings;
    UdevPtr context(udev_new());
    if (!context) return listings;
    for (const auto& path : udevDevicesOf(context.get(), "hidraw")) {
        HidrawListing listing;
        listing.syspath = path;
        UdevDevicePtr device(udev_device_new_from_syspath(context.get(), path.c_str()));
        auto node = device ? describeHidrawNode(device.get())
                           : hid::Result<HidrawNode>::failure(path + ": gone");
        if (!node) {
            listing.problem = node.error();
            listings.push_back(std::move(listing));
            continue;
        }
        listing.node = *node;
        listing.accessProblem = whyNotOpenable(node->devnode);
        auto descriptor = loadReportDescriptor(*node);
        if (!descriptor) {
            listing.problem = descriptor.error();
        } else if (auto tree = hid::parseReportDescriptor(*descriptor)) {
            listing.tree = std::make_shared<const hid::ElementTree>(std::move(*tree));
        } else {
            listing.problem = "the report descriptor does not parse: " + tree.error();
        }
        listings.push_back(std::move(listing));
    }
    return listings;
}

}  // namespace mivu::platform::linux
