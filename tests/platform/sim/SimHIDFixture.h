#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/ReportCodec.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimRunLoop.h"
#include "support/TestData.h"

namespace mivu::platform::sim::test {

inline constexpr uint32_t kDigitizers = 0x0D;
inline constexpr uint32_t kGenericDesktop = 0x01;
inline constexpr HIDUsagePair kTouchScreen{kDigitizers, 0x04};
inline constexpr HIDUsagePair kMouse{kGenericDesktop, 0x02};
inline constexpr HIDUsagePair kPointer{kGenericDesktop, 0x01};

// Has a Pointer, a Device Configuration and a Touch Screen application collection; Device Mode
// and Device Identifier share feature report 0x11; contacts come in input report 0x10.
inline const std::string k3M = "3m_0596_0500.rdesc.txt";
inline constexpr uint32_t k3MTouchReport = 0x10;
inline constexpr uint32_t k3MModeReport = 0x11;

// The three-button relative mouse of HID 1.11, appendix E.10: one Mouse
// application collection, no report IDs, buttons, padding, signed 8-bit X and Y.
inline const std::vector<uint8_t> kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// The n-th element (from 0, in cookie order) of this type and usage, or nullptr.
inline const HIDElement* findElement(const hid::ElementTree& tree, HIDElementType type,
                                     uint32_t usagePage, uint32_t usage, size_t nth = 0) {
    for (const HIDElement* element : tree.elements()) {
        if (element->type == type && element->usagePage == usagePage && element->usage == usage) {
            if (nth-- == 0) return element;
        }
    }
    return nullptr;
}

// The first input element (typed misc, button or axis) of this usage in this report, or nullptr.
inline const HIDElement* findInput(const hid::ElementTree& tree, uint32_t reportID,
                                   uint32_t usagePage, uint32_t usage) {
    for (const HIDElement* element : tree.elements()) {
        if (element->isInput() && element->reportID == reportID &&
            element->usagePage == usagePage && element->usage == usage) {
            return element;
        }
    }
    return nullptr;
}

inline std::vector<uint8_t> encode(const hid::ElementTree& tree, hid::ReportType type,
                                   uint32_t reportID, std::vector<hid::ElementValue> values) {
    auto report = hid::encodeReport(tree, type, reportID, values);
    if (!report) {
        ADD_FAILURE() << "cannot encode report " << reportID << ": " << report.error();
        return {};
    }
    return *report;
}

class SimHIDFixture : public ::testing::Test {
  protected:
    std::shared_ptr<SimHIDDevice> plugBytes(const std::vector<uint8_t>& descriptor,
                                            SimDeviceProperties properties = {}) {
        auto device = facility.plugNew(descriptor, std::move(properties));
        if (!device) {
            ADD_FAILURE() << device.error();
            std::abort();
        }
        return *device;
    }
    std::shared_ptr<SimHIDDevice> plug(const std::string& file,
                                       SimDeviceProperties properties = {}) {
        return plugBytes(mivu::test::realDescriptor(file), std::move(properties));
    }
    static SimDeviceProperties at(uint32_t locationID, uint64_t serviceID = 0) {
        SimDeviceProperties properties;
        properties.locationID = locationID;
        properties.serviceID = serviceID;
        return properties;
    }

    std::shared_ptr<SimRunLoop> loop = std::make_shared<SimRunLoop>();
    SimHIDFacility facility{loop};
};

}  // namespace mivu::platform::sim::test
