#include "platform/sim/SimUSBRegistry.h"

namespace mivu::platform::sim {

namespace {

void appendDescendants(const std::map<RegistryObject, std::vector<RegistryObject>>& children,
                       RegistryObject parent, std::set<RegistryObject>& visited,
                       std::vector<RegistryObject>& walk) {
    auto found = children.find(parent);
    if (found == children.end()) return;
    for (RegistryObject child : found->second) {
        // A plane is a tree; a scripted cycle ends the branch rather than the test.
        if (!visited.insert(child).second) continue;
        walk.push_back(child);
        appendDescendants(children, child, visited, walk);
    }
}

}  // namespace

std::optional<uint64_t> SimUSBRegistryFacility::registryEntryID(RegistryObject service) const {
    auto found = entryIDs.find(service);
    if (found == entryIDs.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<RegistryObject>> SimUSBRegistryFacility::descendants(
    RegistryObject service) const {
    if (unwalkable.count(service)) return std::nullopt;
    std::vector<RegistryObject> walk;
    std::set<RegistryObject> visited{service};
    appendDescendants(children, service, visited, walk);
    return walk;
}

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
