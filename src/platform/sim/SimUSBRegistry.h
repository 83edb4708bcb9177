#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/USBRegistry.h"

namespace mivu::platform::sim {

// A configurable registry of USB devices.
class SimUSBRegistryFacility final : public USBRegistryFacility {
  public:
    std::optional<std::vector<USBDeviceEntry>> usbDevices() const override { return entries; }
    std::optional<uint64_t> registryEntryID(RegistryObject service) const override;
    std::optional<std::vector<RegistryObject>> descendants(RegistryObject service) const override;

    // The entries in registry order; absent makes the registry unsearchable.
    std::optional<std::vector<USBDeviceEntry>> entries = std::vector<USBDeviceEntry>{};

    // The service plane: each object's entry ID (an object without one has an unreadable ID) and
    // its children in order. A walk from an object of `unwalkable` cannot be made.
    std::map<RegistryObject, uint64_t> entryIDs;
    std::map<RegistryObject, std::vector<RegistryObject>> children;
    std::set<RegistryObject> unwalkable;

    // An entry with the properties the system gives a USB device: "locationID",
    // "USB Product Name", "idVendor", "idProduct", "bcdDevice" and "kUSBSerialNumberString"
    // (the texts left out when absent).
    static USBDeviceEntry device(uint32_t locationID, std::optional<std::string> name,
                                 uint16_t vendorID, uint16_t productID, uint16_t bcdDevice,
                                 std::optional<std::string> serialNumber);
};

}  // namespace mivu::platform::sim
