#include "platform/linux/RegistryObjects.h"

#include <sys/stat.h>

#include <map>
#include <vector>

#include "platform/linux/Udev.h"

namespace mivu::platform::linux {
namespace {

struct RegistryTable {
    std::map<std::string, RegistryObject, std::less<>> handles;
    std::vector<std::string> syspaths;  // by handle - 1
};

RegistryTable& table() {
    static RegistryTable registry;
    return registry;
}

}  // namespace

uint64_t registryEntryIDOfSyspath(std::string_view syspath) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : syspath) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

RegistryObject registryObjectOfSyspath(const std::string& syspath) {
    if (syspath.empty()) return 0;
    RegistryTable& registry = table();
    auto known = registry.handles.find(syspath);
    if (known != registry.handles.end()) return known->second;
    registry.syspaths.push_back(syspath);
    auto handle = static_cast<RegistryObject>(registry.syspaths.size());
    registry.handles.emplace(syspath, handle);
    return handle;
}

std::optional<std::string> syspathOfRegistryObject(RegistryObject object) {
    const RegistryTable& registry = table();
    if (object == 0 || object > registry.syspaths.size()) return std::nullopt;
    return registry.syspaths[object - 1];
}

std::optional<uint64_t> registryEntryIDOfEvdevNode(const std::string& devnode) {
    struct stat status {};
    if (::stat(devnode.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
    UdevPtr context(udev_new());
    if (!context) return std::nullopt;
    UdevDevicePtr device(udev_device_new_from_devnum(context.get(), 'c', status.st_rdev));
    if (!device) return std::nullopt;
    std::string syspath = udevText(udev_device_get_syspath(device.get()));
    if (syspath.empty()) return std::nullopt;
    return registryEntryIDOfSyspath(syspath);
}

}  // namespace mivu::platform::linux
