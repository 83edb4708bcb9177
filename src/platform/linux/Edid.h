#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace mivu::platform::linux {

// What a display's EDID block says about the display's identity and its own timing.
struct EdidIdentity {
    std::string manufacturer;  // three-letter PNP identifier, e.g. "DEL"
    uint16_t productCode = 0;
    uint32_t serialNumber = 0;
    std::optional<std::string> productName;  // the display product name descriptor
    std::optional<std::string> serialText;   // the display serial number descriptor
    // Active pixels of the first detailed timing, which EDID reserves for the preferred one.
    std::optional<Size> firstDetailedTiming;
};

// Reads the base block of an EDID; absent when the bytes are no EDID.
std::optional<EdidIdentity> parseEdid(const std::vector<uint8_t>& bytes);

// The UUID text of a display, stable across restarts and ports: a name-based (version 5) UUID of
// the EDID's manufacturer, product code and serial (number and text), or of the output name when
// the display has no EDID. Upper-case 8-4-4-4-12 hexadecimal, as the rest of the system writes
// UUIDs.
std::string displayUuidText(const std::optional<EdidIdentity>& edid, const std::string& outputName);

}  // namespace mivu::platform::linux
