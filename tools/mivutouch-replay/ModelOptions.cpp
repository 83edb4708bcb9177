#include "ModelOptions.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/NumberText.h"
#include "model/DigitizerConfigCoding.h"
#include "model/SettingsTable.h"
#include "platform/hid/TextExcerpt.h"

namespace mivu::replay {

using platform::SettingsValue;
using platform::hid::Result;

namespace {

std::optional<bool> flag(std::string_view text) {
    if (text == "true" || text == "YES" || text == "1") return true;
    if (text == "false" || text == "NO" || text == "0") return false;
    return std::nullopt;
}

std::optional<SettingsValue> typedValue(SettingKind kind, std::string_view text) {
    switch (kind) {
        case SettingKind::real:
            if (auto number = tools::parseNumberText<double>(text)) return *number;
            return std::nullopt;
        case SettingKind::integer:
            if (auto number = tools::parseNumberText<int64_t>(text)) return *number;
            return std::nullopt;
        case SettingKind::flag:
            if (auto value = flag(text)) return *value;
            return std::nullopt;
    }
    return std::nullopt;
}

std::string defaultText(const SettingRow& row) {
    auto value = row.defaultValue();
    if (!value) return "";
    if (row.kind() == SettingKind::flag) return platform::boolValue(*value) ? "true" : "false";
    if (row.kind() == SettingKind::integer) return std::to_string(platform::integerValue(*value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", platform::doubleValue(*value));
    return text;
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
    const SettingRow* setting = findSetting(key);
    if (setting && setting->stored) {
        auto typed = typedValue(setting->kind(), value);
        if (!typed) {
            return Parsed::failure("--set " + key + " needs " +
                                   std::string(kindDescription(setting->kind())) + ", not " +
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

std::string storedSettingsHelp(std::string_view indent) {
    std::string help;
    for (const auto& row : settingsTable()) {
        if (!row.stored) continue;
        help += std::string(indent) + std::string(row.key) + "=" + defaultText(row) + "  " +
                std::string(settingsWindowLabels(row).title) + " (" +
                std::string(kindDescription(row.kind())) + ")\n";
    }
    return help;
}

void seedStore(const ModelOptions& options, platform::sim::SimSettingsStorage& storage) {
    for (const auto& [key, value] : options.settings) storage.seed(key, value);
    if (options.mapping) {
        storage.seed("digitizerConfigs",
                     platform::SettingsData(options.mapping->begin(), options.mapping->end()));
    }
}

}  // namespace mivu::replay
