#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/RawProperties.h"

namespace mivu {

// A connected touchscreen, as the USB registry describes it.
struct Digitizer {
    LocationID locationID = 0;
    std::optional<std::string> name;
    std::optional<uint16_t> vendorID;
    std::optional<uint16_t> productID;
    std::optional<uint16_t> bcdDevice;
    std::optional<std::string> serialNumber;

    Digitizer() = default;
    // Reads the description of the device at `locationID` from the USB registry.
    explicit Digitizer(LocationID locationID);
    // The given description; without one, only the location is known.
    Digitizer(LocationID locationID, const std::optional<RawProperties>& description);

    // The product name, or "Touch Digitizer".
    std::string deviceName() const;
    // "0x" and eight lower-case hexadecimal digits.
    std::string locationIDString() const;

    bool operator==(const Digitizer&) const = default;
};

}  // namespace mivu

template <>
struct std::hash<mivu::Digitizer> {
    size_t operator()(const mivu::Digitizer& digitizer) const;
};
