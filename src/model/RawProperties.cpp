#include "model/RawProperties.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/Services.h"

namespace mivu {

using platform::RegistryProperties;
using platform::RegistryValue;

namespace {

const RegistryValue* find(const RegistryProperties& properties, std::string_view key) {
    auto found = properties.find(std::string(key));
    return found == properties.end() ? nullptr : &found->second;
}

// A number that an unsigned 32-bit integer holds exactly; a flag is no number here.
std::optional<uint32_t> unsigned32(const RegistryValue* value) {
    constexpr auto kMax = std::numeric_limits<uint32_t>::max();
    if (!value) return std::nullopt;
    if (const auto* integer = std::get_if<int64_t>(value)) {
        if (*integer < 0 || *integer > int64_t{kMax}) return std::nullopt;
        return static_cast<uint32_t>(*integer);
    }
    if (const auto* real = std::get_if<double>(value)) {
        if (!(*real >= 0 && *real <= kMax) || std::trunc(*real) != *real) return std::nullopt;
        return static_cast<uint32_t>(*real);
    }
    return std::nullopt;
}

std::optional<std::string> text(const RegistryProperties& properties, std::string_view key) {
    const auto* value = find(properties, key);
    if (!value) return std::nullopt;
    if (const auto* found = std::get_if<std::string>(value)) return *found;
    return std::nullopt;
}

std::optional<std::string> firstText(const RegistryProperties& properties, std::string_view key,
                                     std::string_view fallbackKey) {
    if (auto found = text(properties, key)) return found;
    return text(properties, fallbackKey);
}

// USB identifiers are 16-bit; a larger number cannot be one and counts as missing.
std::optional<uint16_t> identifier(const RegistryProperties& properties, std::string_view key) {
    auto number = unsigned32(find(properties, key));
    if (!number || *number > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    return static_cast<uint16_t>(*number);
}

// The first location key with a usable number decides; the second is asked only when the
// first is missing or unusable.
bool isAtLocation(const RegistryProperties& properties, LocationID locationID) {
    auto location = unsigned32(find(properties, platform::kUSBDeviceLocationIDKey));
    if (!location) location = unsigned32(find(properties, platform::kUSBDeviceLegacyLocationIDKey));
    return location && *location == locationID;
}

RawProperties describe(const RegistryProperties& properties) {
    return RawProperties{
        firstText(properties, platform::kUSBProductStringKey, platform::kUSBProductKey),
        identifier(properties, platform::kUSBVendorIDKey),
        identifier(properties, platform::kUSBProductIDKey),
        identifier(properties, platform::kUSBDeviceReleaseNumberKey),
        firstText(properties, platform::kUSBSerialNumberStringKey, platform::kUSBSerialNumberKey),
    };
}

}  // namespace

std::optional<RawProperties> properties(LocationID locationID) {
    const auto& registry = platform::services().usbRegistry;
    if (!registry) return std::nullopt;
    auto devices = registry->usbDevices();
    if (!devices) return std::nullopt;
    for (const auto& device : *devices) {
        if (device.properties && isAtLocation(*device.properties, locationID)) {
            return describe(*device.properties);
        }
    }
    return std::nullopt;
}

}  // namespace mivu
