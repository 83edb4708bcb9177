#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "model/RawProperties.h"

namespace mivu {

// A touchscreen's display mapping: the display it drives and its extra rotation.
struct DigitizerConfig {
    std::optional<uint64_t> screenID;       // `id` of the display
    std::optional<std::string> screenUUID;  // `uuid` of the display
    double additionalRotation = 0;          // degrees, relative to the display's own rotation
    // `connectorName` of the display: of two attached displays with the stored UUID (two
    // monitors of one model without serial numbers), the one on this port.
    std::optional<std::string> screenConnector = std::nullopt;

    bool operator==(const DigitizerConfig&) const = default;
};

using DigitizerConfigs = std::map<LocationID, DigitizerConfig>;

}  // namespace mivu

template <>
struct std::hash<mivu::DigitizerConfig> {
    size_t operator()(const mivu::DigitizerConfig& config) const;
};
