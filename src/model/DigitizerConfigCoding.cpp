#include "model/DigitizerConfigCoding.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace mivu {

using nlohmann::json;

namespace {

constexpr const char* kScreenID = "screenID";
constexpr const char* kScreenUUID = "screenUUID";
constexpr const char* kScreenConnector = "screenConnector";
constexpr const char* kAdditionalRotation = "additionalRotation";

json encodedConfig(const DigitizerConfig& config) {
    json object = json::object();
    if (config.screenID) object[kScreenID] = *config.screenID;
    if (config.screenUUID) object[kScreenUUID] = *config.screenUUID;
    if (config.screenConnector) object[kScreenConnector] = *config.screenConnector;
    object[kAdditionalRotation] = config.additionalRotation;
    return object;
}

// A member that a configuration may leave out: absent or null reads as nothing. `read` gives
// false for a value of the wrong kind.
template <class T, class Read>
bool readOptional(const json& object, const char* key, std::optional<T>& result, Read read) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    T value{};
    if (!read(*found, value)) return false;
    result = value;
    return true;
}

bool readScreenID(const json& value, uint64_t& result) {
    if (value.is_number_unsigned()) {
        result = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) return false;  // signed: negative
    if (!value.is_number_float()) return false;
    // A number written with a fraction or exponent counts when it is a whole display id.
    constexpr double kTwoToThe64 = 18446744073709551616.0;
    double number = value.get<double>();
    if (!(number >= 0 && number < kTwoToThe64) || std::trunc(number) != number) return false;
    result = static_cast<uint64_t>(number);
    return true;
}

bool readText(const json& value, std::string& result) {
    if (!value.is_string()) return false;
    result = value.get<std::string>();
    return true;
}

bool readRotation(const json& object, double& result) {
    auto found = object.find(kAdditionalRotation);
    if (found == object.end() || !found->is_number()) return false;
    result = found->get<double>();
    return std::isfinite(result);
}

std::optional<DigitizerConfig> decodedConfig(const json& object) {
    if (!object.is_object()) return std::nullopt;
    DigitizerConfig config;
    if (!readOptional(object, kScreenID, config.screenID, readScreenID) ||
        !readOptional(object, kScreenUUID, config.screenUUID, readText) ||
        !readOptional(object, kScreenConnector, config.screenConnector, readText) ||
        !readRotation(object, config.additionalRotation)) {
        return std::nullopt;
    }
    return config;
}

bool isUtf8(const std::optional<std::string>& text) {
    if (!text) return true;
    try {
        json(*text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> encodeDigitizerConfigs(const DigitizerConfigs& configs) {
    json object = json::object();
    for (const auto& [locationID, config] : configs) {
        if (!std::isfinite(config.additionalRotation)) return std::nullopt;
        object[std::to_string(locationID)] = encodedConfig(config);
    }
    try {
        return object.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

std::optional<std::string> unstorableReason(const DigitizerConfig& config) {
    if (!std::isfinite(config.additionalRotation)) return "draaiing is geen eindig getal";
    if (!isUtf8(config.screenUUID)) return "scherm-UUID is geen UTF-8";
    if (!isUtf8(config.screenConnector)) return "schermaansluiting is geen UTF-8";
    return std::nullopt;
}

std::optional<DigitizerConfigs> decodeDigitizerConfigs(std::string_view text) {
    json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;  // also what a parse error gives
    DigitizerConfigs configs;
    for (const auto& [name, value] : document.items()) {
        auto config = decodedConfig(value);
        if (!config) return std::nullopt;
        if (auto locationID = locationIDFromMemberName(name)) {
            configs.insert_or_assign(*locationID, *config);
        }
    }
    return configs;
}

std::optional<LocationID> locationIDFromMemberName(std::string_view name) {
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<LocationID>::max()) return std::nullopt;
    }
    return static_cast<LocationID>(value);
}

}  // namespace mivu
