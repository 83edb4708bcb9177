#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mivu::test {

// What a monitor's EDID says about it, for tests that write EDIDs to X server outputs.
struct EdidSpec {
    std::string manufacturer;  // three capital letters, e.g. "DEL"
    uint16_t productCode = 0;
    uint32_t serialNumber = 0;  // 0: the monitor has none
    std::string productName;    // up to 13 characters
    int width = 0;              // active pixels of the first detailed timing
    int height = 0;
    int widthMM = 0;
    int heightMM = 0;
};

// An EDID 1.4 base block: the identity, one detailed timing (60 Hz, reduced blanking), range
// limits and the product name, with a correct checksum.
std::vector<uint8_t> makeEdid(const EdidSpec& spec);

}  // namespace mivu::test
