#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/DigitizerConfig.h"

namespace mivu {

// The stored form of the display mappings: the UTF-8 text of one compact JSON object with a
// member per location, named by the location in decimal, whose value holds "screenID" (an
// integer), "screenUUID" and "screenConnector" (strings) when present and "additionalRotation" (a
// number) always. Readers take the members they know: a reader without "screenConnector" reads a
// newer text as it would its own, and this one reads texts written without it.

// Absent when a mapping cannot be written: a rotation that is not a finite number (JSON has
// none) or a display UUID or connector name that is not UTF-8.
std::optional<std::string> encodeDigitizerConfigs(const DigitizerConfigs& configs);

// Why this one mapping cannot be written, as a log text; absent when it can.
std::optional<std::string> unstorableReason(const DigitizerConfig& config);

// Absent when the text does not decode as a whole: not JSON, not an object of objects, a
// mapping without "additionalRotation", or a member of the wrong kind or out of range. Members
// whose names are no location are dropped one by one.
std::optional<DigitizerConfigs> decodeDigitizerConfigs(std::string_view text);

// A decimal number from 0 to 4294967295, with an optional leading plus sign.
std::optional<LocationID> locationIDFromMemberName(std::string_view name);

}  // namespace mivu
