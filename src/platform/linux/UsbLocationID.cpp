#include "platform/linux/UsbLocationID.h"

#include <charconv>

namespace mivu::platform::linux {

namespace {

constexpr uint32_t kMaxBus = 0xEF;
constexpr uint32_t kMaxPort = 15;
constexpr size_t kMaxPorts = 6;

std::optional<uint32_t> parseNumber(std::string_view text) {
    uint32_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

uint32_t fnv1a(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::optional<uint32_t> usbLocationID(uint32_t bus, std::span<const uint32_t> ports) {
    if (bus == 0 || bus > kMaxBus || ports.empty() || ports.size() > kMaxPorts) {
        return std::nullopt;
    }
    uint32_t id = bus << 24;
    int shift = 20;
    for (uint32_t port : ports) {
        if (port == 0 || port > kMaxPort) return std::nullopt;
        id |= port << shift;
        shift -= 4;
    }
    return id;
}

uint32_t reservedLocationID(std::string_view physicalPath) {
    return kReservedLocationIDBase | (fnv1a(physicalPath) & ~kReservedLocationIDBase);
}

std::optional<UsbDevicePath> parseUsbDevicePath(std::string_view sysname) {
    auto dash = sysname.find('-');
    if (dash == std::string_view::npos || sysname.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    auto bus = parseNumber(sysname.substr(0, dash));
    if (!bus) return std::nullopt;
    UsbDevicePath path{*bus, {}};
    std::string_view rest = sysname.substr(dash + 1);
    while (true) {
        auto dot = rest.find('.');
        auto port = parseNumber(rest.substr(0, dot));
        if (!port) return std::nullopt;
        path.ports.push_back(*port);
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    return path;
}

uint32_t locationIDOfUsbDevice(std::string_view sysname) {
    if (auto path = parseUsbDevicePath(sysname)) {
        if (auto id = usbLocationID(path->bus, path->ports)) return *id;
    }
    return reservedLocationID("usb-" + std::string(sysname));
}

std::string nonUsbPhysicalPath(std::string_view hidPhys, std::string_view hidUniq) {
    std::string path(hidPhys);
    auto input = path.rfind("/input");
    if (input != std::string::npos && parseNumber(std::string_view(path).substr(input + 6))) {
        path.erase(input);
    }
    if (!hidUniq.empty()) path += "/" + std::string(hidUniq);
    return path;
}

}  // namespace mivu::platform::linux
