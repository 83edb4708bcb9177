#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/USBRegistry.h"

namespace mivu::platform::linux {

// Registry objects on Linux are udev devices, named by their syspath. A handle (1, 2, ...; 0 is
// none) stands for one syspath for the life of the process, so a handle outlives its device: a
// device that has gone keeps its handle, and a device that comes back at the same syspath gets
// the same one. Everything runs on the main thread; the table takes no locks.

// The 64-bit registry entry ID of the device at `syspath`: a stable hash (FNV-1a) of the path,
// so every part of the backend that knows a device's syspath gives it the same ID.
uint64_t registryEntryIDOfSyspath(std::string_view syspath);

// The handle of `syspath`, made at its first use; 0 for an empty path.
RegistryObject registryObjectOfSyspath(const std::string& syspath);

// The syspath a handle stands for; absent for 0 and for handles never given out.
std::optional<std::string> syspathOfRegistryObject(RegistryObject object);

// The registry entry ID of the udev device behind an evdev device node ("/dev/input/event5"),
// found through the node's character device number; absent when the path is no character device
// or udev knows no device with its number. The ID equals that of the node among the descendants
// of the HID device the kernel made it for.
std::optional<uint64_t> registryEntryIDOfEvdevNode(const std::string& devnode);

}  // namespace mivu::platform::linux
