#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mivu::platform::linux {

// A desktop setting as the XSETTINGS manager publishes it: an integer, a text, or a colour
// (red, green, blue, alpha).
using XSettingValue = std::variant<int32_t, std::string, std::vector<uint16_t>>;

// Reads the _XSETTINGS_SETTINGS property of the XSETTINGS manager's window. A damaged property
// gives the settings read up to the damage.
std::map<std::string, XSettingValue> parseXSettings(const std::vector<uint8_t>& bytes);

}  // namespace mivu::platform::linux
