#pragma once

#include <string>

#include "platform/hid/ElementTree.h"

namespace mivu::platform::hid {

// The figures by which touchscreen descriptors are told apart at a glance.
struct DescriptorSummary {
    // Application collections Digitizers (0x0D) / Touch Screen (0x04), at any depth.
    int touchScreenCollections = 0;
    // Logical collections with a direct Contact Identifier (0x0D/0x51) child.
    int contactCollections = 0;
    // Whether an input Contact Count (0x0D/0x54) exists.
    bool contactCount = false;
    // Feature elements Device Mode (0x0D/0x52) or Device Identifier (0x0D/0x53).
    int deviceModeFeatures = 0;
    // Application collections Generic Desktop (0x01) / Mouse (0x02) or Pointer (0x01).
    int mouseCollections = 0;

    bool operator==(const DescriptorSummary&) const = default;
};

DescriptorSummary summarize(const ElementTree& tree);

// The summary as five "name: value" lines, each ending in a newline:
// touch_screen_collections, contact_collections, contact_count (yes|no), device_mode_features,
// mouse_collections.
std::string formatSummary(const DescriptorSummary& summary);

}  // namespace mivu::platform::hid
