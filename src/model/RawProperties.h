#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mivu {

// A touchscreen's identity: the USB location of its device, shared by all its HID interfaces.
using LocationID = uint32_t;

// What the USB registry tells about the device at a location.
struct RawProperties {
    std::optional<std::string> name;
    std::optional<uint16_t> vendorID;
    std::optional<uint16_t> productID;
    std::optional<uint16_t> bcdDevice;
    std::optional<std::string> serialNumber;

    bool operator==(const RawProperties&) const = default;
};

// The description of the first USB device at `locationID`; absent when the registry has none
// there or cannot be searched.
std::optional<RawProperties> properties(LocationID locationID);

}  // namespace mivu
