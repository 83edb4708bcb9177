#include "SeatAccess.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/HIDUsages.h"
#include "platform/hid/DescriptorParser.h"

namespace mivu::udevid {

namespace {

using namespace platform::hid_usage;

constexpr uint32_t kUsageKeyboard = 0x06;
constexpr uint32_t kUsageKeypad = 0x07;
// A report descriptor is at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE); sysfs never gives more.
constexpr std::streamsize kMaxDescriptorSize = 4096;

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::optional<std::vector<uint8_t>> readDescriptor(const std::string& hidDevice) {
    std::ifstream in(hidDevice + "/report_descriptor", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    char byte;
    while (static_cast<std::streamsize>(bytes.size()) < kMaxDescriptorSize && in.get(byte)) {
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

InterfaceKind kindOf(const std::string& hidDevice) {
    auto descriptor = readDescriptor(hidDevice);
    return descriptor ? classifyDescriptor(*descriptor) : InterfaceKind::Other;
}

// The HID device a node belongs to: the nearest directory at or above it with a report descriptor.
std::optional<std::string> hidDeviceOf(std::string path) {
    while (!path.empty() && path != "/sys" && path != "/sys/devices") {
        if (isFile(path + "/report_descriptor")) return path;
        path = parentOf(path);
    }
    return std::nullopt;
}

// The USB device (the directory with idVendor and busnum) just above a HID device's interface.
std::optional<std::string> usbDeviceOf(const std::string& hidDevice) {
    std::string interface = parentOf(hidDevice);
    std::string device = parentOf(interface);
    if (!isFile(interface + "/bInterfaceNumber") || !isFile(device + "/idVendor")) {
        return std::nullopt;
    }
    return device;
}

std::vector<std::string> subdirectories(const std::string& path) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (isDirectory(path + "/" + name)) names.push_back(path + "/" + name);
    }
    ::closedir(directory);
    return names;
}

// The HID devices of a USB device: one level below each of its interfaces.
std::vector<std::string> hidDevicesOf(const std::string& usbDevice) {
    std::vector<std::string> devices;
    for (const auto& interface : subdirectories(usbDevice)) {
        if (!isFile(interface + "/bInterfaceNumber")) continue;
        for (const auto& child : subdirectories(interface)) {
            if (isFile(child + "/report_descriptor")) devices.push_back(child);
        }
    }
    return devices;
}

bool hasTouchScreenInterface(const std::string& usbDevice) {
    for (const auto& device : hidDevicesOf(usbDevice)) {
        if (kindOf(device) == InterfaceKind::TouchScreen) return true;
    }
    return false;
}

}  // namespace

InterfaceKind classifyDescriptor(std::span<const uint8_t> descriptor) {
    auto tree = platform::hid::parseReportDescriptor(descriptor);
    if (!tree) return InterfaceKind::Other;
    bool pointer = false;
    bool keys = false;
    for (const platform::HIDElement* element : tree->elements()) {
        if (!element->isCollection()) continue;
        bool application = element->collectionType == platform::HIDCollectionType::Application;
        if (application && element->usagePage == kUsagePageDigitizers &&
            element->usage == kUsageTouchScreen) {
            return InterfaceKind::TouchScreen;
        }
        if (element->usagePage != kUsagePageGenericDesktop) continue;
        if (element->usage == kUsageMouse || element->usage == kUsagePointer) pointer = true;
        if (element->usage == kUsageKeyboard || element->usage == kUsageKeypad) keys = true;
    }
    return pointer && !keys ? InterfaceKind::Pointer : InterfaceKind::Other;
}

SeatAccess seatAccessFor(const std::string& syspath) {
    auto hidDevice = hidDeviceOf(syspath);
    if (!hidDevice) return SeatAccess::None;
    switch (kindOf(*hidDevice)) {
        case InterfaceKind::TouchScreen:
            return SeatAccess::TouchScreen;
        case InterfaceKind::Pointer: {
            auto usbDevice = usbDeviceOf(*hidDevice);
            return usbDevice && hasTouchScreenInterface(*usbDevice) ? SeatAccess::MouseInterface
                                                                    : SeatAccess::None;
        }
        case InterfaceKind::Other:
            return SeatAccess::None;
    }
    return SeatAccess::None;
}

std::string udevProperties(SeatAccess access) {
    switch (access) {
        case SeatAccess::TouchScreen:
            return "MIVUTOUCH_ACCESS=touchscreen\n";
        case SeatAccess::MouseInterface:
            return "MIVUTOUCH_ACCESS=mouse-interface\n";
        case SeatAccess::None:
            return {};
    }
    return {};
}

}  // namespace mivu::udevid
