#pragma once

#include <cstdint>
#include <vector>

#include "support/TestData.h"

namespace mivu::test {

// The mouse interface of a 3M touchscreen (0596:0500): the first 78 bytes of its descriptor, its
// Generic Desktop Pointer application collection (report ID 1: button 1 in bit 0 of the first
// byte, a constant byte, X and Y as 16-bit values 0..32767, then 57 constant bytes). The
// touchscreen presents that collection as an interface of its own beside the digitizer.
inline std::vector<uint8_t> threeMMouseInterface() {
    std::vector<uint8_t> bytes = realDescriptor("3m_0596_0500.rdesc.txt");
    bytes.resize(78);
    return bytes;
}

inline constexpr int kMouseReportLength = 64;  // report ID, 6 bytes of fields, 57 constant bytes
inline constexpr int kMouseRange = 32767;

// One input report of that interface.
inline std::vector<uint8_t> mouseReport(int x, int y, bool pressed) {
    std::vector<uint8_t> report(kMouseReportLength, 0);
    report[0] = 0x01;
    report[1] = pressed ? 0x01 : 0x00;
    report[3] = static_cast<uint8_t>(x & 0xff);
    report[4] = static_cast<uint8_t>((x >> 8) & 0xff);
    report[5] = static_cast<uint8_t>(y & 0xff);
    report[6] = static_cast<uint8_t>((y >> 8) & 0xff);
    return report;
}

// The report with the position as fractions of the range.
inline std::vector<uint8_t> mouseReportAt(bool pressed, double x, double y) {
    return mouseReport(static_cast<int>(x * kMouseRange), static_cast<int>(y * kMouseRange),
                       pressed);
}

}  // namespace mivu::test
