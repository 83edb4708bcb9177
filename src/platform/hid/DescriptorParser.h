#pragma once

#include <cstdint>
#include <span>

#include "platform/hid/ElementTree.h"
#include "platform/hid/Result.h"

namespace mivu::platform::hid {

// Parses a HID report descriptor into its element tree (see HIDElement for how items become
// elements). The descriptor comes from a device and may be malformed: any violation of the item
// grammar or an absurd size yields a failure with a one-line reason, never undefined behaviour.
Result<ElementTree> parseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace mivu::platform::hid
