#include "platform/sim/SimUSBRegistry.h"

namespace mivu::platform::sim {

USBDeviceEntry SimUSBRegistryFacility::device(uint32_t locationID, std::optional<std::string> name,
                                              uint16_t vendorID, uint16_t productID,
                                              uint16_t bcdDevice,
                                              std::optional<std::string> serialNumber) {
    RegistryProperties properties{
        {std::string(kUSBDeviceLocationIDKey), int64_t{locationID}},
        {std::string(kUSBVendorIDKey), int64_t{vendorID}},
        {std::string(kUSBProductIDKey), int64_t{productID}},
        {std::string(kUSBDeviceReleaseNumberKey), int64_t{bcdDevice}},
    };
    if (name) properties.emplace(kUSBProductStringKey, std::move(*name));
    if (serialNumber) properties.emplace(kUSBSerialNumberStringKey, std::move(*serialNumber));
    return USBDeviceEntry{std::move(properties)};
}

}  // namespace mivu::platform::sim
