#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/linux/HidrawFacility.h"
#include "platform/linux/HidrawInventory.h"
#include "platform/linux/PollRunLoop.h"

namespace mivu::hidtool {

// `list`: every hidraw node with its IDs, name, LocationID, the figures of `describe --summary`
// and whether the system drives it as a touchscreen (and if not, why not). Answers the exit
// status: 1 with one line on `err` when there is no HID device, or when a touchscreen cannot be
// opened (after the list).
int listDevices(const std::vector<platform::linux::HidrawListing>& listings, std::ostream& out,
                std::ostream& err);

// `record [NODE...]`: writes, in the hid-recorder format, what the touchscreens send (every
// interface of each, with its `P:` line), from now until the loop is stopped. Without nodes it
// records every touchscreen present; a node names one interface of a device to record. Answers
// the exit status: 1 with one line on `err` without devices or without access.
int recordDevices(const std::vector<std::string>& nodes, platform::linux::HidrawFacility& facility,
                  platform::linux::PollRunLoop& loop, std::ostream& out, std::ostream& err);

// Whether a descriptor's interface is one the system drives as a touchscreen; otherwise why not.
std::string touchscreenVerdict(const platform::hid::ElementTree& tree);

}  // namespace mivu::hidtool
