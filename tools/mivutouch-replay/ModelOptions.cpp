#include "ModelOptions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace mivu::replay {

using platform::SettingsValue;
using platform::hid::Result;

namespace {

enum class Kind { real, integer, flag };

struct StoredSetting {
    std::string_view key;
    Kind kind;
};

// The model's stored settings with the kinds it writes them as.
constexpr std::array kStoredSettings{
    StoredSetting{"holdDuration", Kind::real},
    StoredSetting{"doubleClickDistance", Kind::real},
    StoredSetting{"stationaryThreshold", Kind::real},
    StoredSetting{"edgeDeadZone", Kind::real},
    StoredSetting{"errorResistance", Kind::integer},
    StoredSetting{"ignoreOriginTouches", Kind::flag},
    StoredSetting{"isExclusiveAccessEnabled", Kind::flag},
    StoredSetting{"isScrollingWithOneFingerEnabled", Kind::flag},
    StoredSetting{"isSecondaryClickEnabled", Kind::flag},
    StoredSetting{"isMagnificationEnabled", Kind::flag},
    StoredSetting{"isClickWindowToFrontEnabled", Kind::flag},
    StoredSetting{"isCursorReturnEnabled", Kind::flag},
    StoredSetting{"isClickOnLiftEnabled", Kind::flag},
    StoredSetting{"areAdditionalDigitizerRotationSettingsVisible", Kind::flag},
};

template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    Number number{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<bool> flag(std::string_view text) {
    if (text == "true" || text == "YES" || text == "1") return true;
    if (text == "false" || text == "NO" || text == "0") return false;
    return std::nullopt;
}

std::optional<SettingsValue> typedValue(Kind kind, std::string_view text) {
    switch (kind) {
        case Kind::real:
            if (auto number = wholeNumber<double>(text); number && std::isfinite(*number)) {
                return *number;
            }
            return std::nullopt;
        case Kind::integer:
            if (auto number = wholeNumber<int64_t>(text)) return *number;
            return std::nullopt;
        case Kind::flag:
            if (auto value = flag(text)) return *value;
            return std::nullopt;
    }
    return std::nullopt;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::real:
            return "a number";
        case Kind::integer:
            return "an integer";
        case Kind::flag:
            return "true or false";
    }
    return "";
}

}  // namespace

Result<std::pair<std::string, SettingsValue>> parseSetting(const std::string& text) {
    using Parsed = Result<std::pair<std::string, SettingsValue>>;
    auto equals = text.find('=');
    if (equals == std::string::npos) return Parsed::failure("--set needs KEY=VALUE: " + text);
    std::string key = text.substr(0, equals);
    std::string_view value = std::string_view(text).substr(equals + 1);
    for (const auto& setting : kStoredSettings) {
        if (setting.key != key) continue;
        auto typed = typedValue(setting.kind, value);
        if (!typed) {
            return Parsed::failure("--set " + key + " needs " + kindName(setting.kind) +
                                   ", not \"" + std::string(value) + "\"");
        }
        return std::pair{key, *typed};
    }
    return Parsed::failure("--set: " + key + " is no stored setting (see --help)");
}

void seedStore(const ModelOptions& options, platform::sim::SimSettingsStorage& storage) {
    for (const auto& [key, value] : options.settings) storage.seed(key, value);
    if (options.mapping) {
        storage.seed("digitizerConfigs",
                     platform::SettingsData(options.mapping->begin(), options.mapping->end()));
    }
}

}  // namespace mivu::replay
