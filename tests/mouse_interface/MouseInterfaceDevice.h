#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/HIDUsages.h"
#include "platform/hid/ItemReader.h"
#include "platform/hid/ReportCodec.h"
#include "platform/sim/SimHID.h"
#include "support/TestData.h"

namespace mivu::test {

// The first top-level collection of a descriptor with the items before it: of the 3M touchscreen's
// descriptor, the Pointer application collection that its own mouse interface describes.
inline std::vector<uint8_t> firstTopLevelCollection(std::span<const uint8_t> descriptor) {
    constexpr uint8_t kCollectionTag = 0xA;
    constexpr uint8_t kEndCollectionTag = 0xC;
    platform::hid::ItemReader reader(descriptor);
    platform::hid::Item item;
    int depth = 0;
    while (reader.next(item) == platform::hid::ItemReader::Status::Item) {
        if (item.type != platform::hid::ItemType::Main) continue;
        if (item.tag == kCollectionTag) ++depth;
        if (item.tag == kEndCollectionTag && --depth == 0)
            return {descriptor.begin(), descriptor.begin() + static_cast<long>(reader.offset())};
    }
    ADD_FAILURE() << "the descriptor has no complete top-level collection";
    return {};
}

// A real touchscreen's absolute mouse interface: report ID 1, button 1, X and Y from 0 to 32767.
inline std::vector<uint8_t> mouseInterfaceDescriptor() {
    return firstTopLevelCollection(realDescriptor("3m_0596_0500.rdesc.txt"));
}

// The input report of a mouse interface with the button and the position as fractions of the
// logical range of X and Y.
inline std::vector<uint8_t> mouseReport(const platform::sim::SimHIDDevice& device, bool pressed,
                                        double x, double y) {
    using namespace platform::hid_usage;
    const platform::HIDElement* button = nullptr;
    const platform::HIDElement* xAxis = nullptr;
    const platform::HIDElement* yAxis = nullptr;
    for (const platform::HIDElement* element : device.tree().elements()) {
        if (element->type == platform::HIDElementType::Collection) continue;
        if (element->usagePage == 0x09 && element->usage == 0x01 && !button) button = element;
        if (element->usagePage == kUsagePageGenericDesktop && element->usage == kUsageX && !xAxis)
            xAxis = element;
        if (element->usagePage == kUsagePageGenericDesktop && element->usage == kUsageY && !yAxis)
            yAxis = element;
    }
    if (!button || !xAxis || !yAxis) {
        ADD_FAILURE() << "not a mouse interface";
        return {};
    }
    auto scaled = [](const platform::HIDElement& axis, double fraction) {
        return axis.logicalMin +
               static_cast<int64_t>(fraction *
                                    static_cast<double>(axis.logicalMax - axis.logicalMin));
    };
    std::vector<platform::hid::ElementValue> values = {
        {button, pressed ? 1 : 0}, {xAxis, scaled(*xAxis, x)}, {yAxis, scaled(*yAxis, y)}};
    auto report = platform::hid::encodeReport(device.tree(), platform::hid::ReportType::Input,
                                              button->reportID, values);
    if (!report) {
        ADD_FAILURE() << "the report does not encode";
        return {};
    }
    return *report;
}

}  // namespace mivu::test
