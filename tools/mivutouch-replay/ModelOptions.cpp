#include "ModelOptions.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/NumberText.h"
#include "model/DigitizerConfigCoding.h"
#include "platform/hid/TextExcerpt.h"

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

std::optional<bool> flag(std::string_view text) {
    if (text == "true" || text == "YES" || text == "1") return true;
    if (text == "false" || text == "NO" || text == "0") return false;
    return std::nullopt;
}

std::optional<SettingsValue> typedValue(Kind kind, std::string_view text) {
    switch (kind) {
        case Kind::real:
            if (auto number = tools::parseNumberText<double>(text)) return *number;
            return std::nullopt;
        case Kind::integer:
            if (auto number = tools::parseNumberText<int64_t>(text)) return *number;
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
    if (equals == std::string::npos) {
        return Parsed::failure("--set needs KEY=VALUE, not " + platform::hid::quotedExcerpt(text));
    }
    std::string key = text.substr(0, equals);
    std::string_view value = std::string_view(text).substr(equals + 1);
    for (const auto& setting : kStoredSettings) {
        if (setting.key != key) continue;
        auto typed = typedValue(setting.kind, value);
        if (!typed) {
            return Parsed::failure("--set " + key + " needs " + kindName(setting.kind) + ", not " +
                                   platform::hid::quotedExcerpt(value));
        }
        return std::pair{key, *typed};
    }
    return Parsed::failure("--set: " + platform::hid::quotedExcerpt(key) +
                           " is no stored setting (see --help)");
}

Result<std::string> parseMapping(const std::string& text) {
    using nlohmann::json;
    json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return Result<std::string>::failure("--mapping is not JSON: " +
                                            platform::hid::quotedExcerpt(text));
    }
    if (!document.is_object()) {
        return Result<std::string>::failure(
            "--mapping needs a JSON object with a member per touchscreen, not a JSON " +
            std::string(document.type_name()));
    }
    for (const auto& [name, value] : document.items()) {
        std::string member = "--mapping: member " + platform::hid::quotedExcerpt(name);
        if (!locationIDFromMemberName(name)) {
            return Result<std::string>::failure(member +
                                                " is no touchscreen location (a decimal number)");
        }
        if (!decodeDigitizerConfigs(json::object({{name, value}}).dump())) {
            return Result<std::string>::failure(
                member + " is no mapping: " + platform::hid::quotedExcerpt(value.dump()) +
                " (expected {\"screenID\":N,\"screenUUID\":TEXT,\"additionalRotation\":DEG}, "
                "the first two optional)");
        }
    }
    return text;
}

void seedStore(const ModelOptions& options, platform::sim::SimSettingsStorage& storage) {
    for (const auto& [key, value] : options.settings) storage.seed(key, value);
    if (options.mapping) {
        storage.seed("digitizerConfigs",
                     platform::SettingsData(options.mapping->begin(), options.mapping->end()));
    }
}

}  // namespace mivu::replay
