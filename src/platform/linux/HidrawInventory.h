#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/ElementTree.h"
#include "platform/linux/HidrawNode.h"

namespace mivu::platform::linux {

// One hidraw node of this machine as far as it can be read, for tools that show what is there.
struct HidrawListing {
    std::string syspath;
    std::optional<HidrawNode> node;                // absent when udev cannot describe it
    std::shared_ptr<const hid::ElementTree> tree;  // absent when the descriptor is unusable
    std::string problem;                           // why node or tree is absent
    // Why the node cannot be opened for reading and writing; empty when it can.
    std::string accessProblem;
};

// Every hidraw node, in sysfs order.
std::vector<HidrawListing> listHidrawNodes();

// Why a device node cannot be opened for reading and writing; empty when it can.
std::string whyNotOpenable(const std::string& devnode);

}  // namespace mivu::platform::linux
