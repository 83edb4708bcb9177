#include "platform/linux/HidrawNode.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/linux/RegistryObjects.h"
#include "platform/linux/Udev.h"
#include "platform/linux/UsbLocationID.h"

namespace mivu::platform::linux {
namespace {

using DescriptorResult = hid::Result<std::vector<uint8_t>>;

// HID_ID is "BUS:VENDOR:PRODUCT" in hex: "0003:00000596:00000500".
bool parseHidID(const std::string& text, HidrawNode& node) {
    unsigned bus = 0, vendor = 0, product = 0;
    if (std::sscanf(text.c_str(), "%x:%x:%x", &bus, &vendor, &product) != 3) return false;
    node.bus = bus;
    node.vendorID = vendor;
    node.productID = product;
    return true;
}

void describeUsbParents(udev_device* hidraw, HidrawNode& node) {
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    udev_device* device =
        udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (!device) return;
    node.usbInterfaceSyspath = udevText(interface ? udev_device_get_syspath(interface) : nullptr);
    node.usbDeviceSyspath = udevText(udev_device_get_syspath(device));
    node.usbDeviceName = udevText(udev_device_get_sysname(device));
    if (auto bcd = udevAttribute(device, "bcdDevice")) {
        node.versionNumber = static_cast<uint32_t>(std::strtoul(bcd->c_str(), nullptr, 16));
    }
    node.product = udevAttribute(device, "product").value_or("");
    node.manufacturer = udevAttribute(device, "manufacturer").value_or("");
    node.serialNumber = udevAttribute(device, "serial").value_or("");
}

uint32_t locationIDOf(const HidrawNode& node, udev_device* hid) {
    if (!node.usbDeviceName.empty()) return locationIDOfUsbDevice(node.usbDeviceName);
    std::string path = nonUsbPhysicalPath(node.phys, node.uniq);
    if (path.empty()) path = udevText(udev_device_get_sysname(hid));
    return reservedLocationID(path);
}

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

const char* transportName(uint32_t bus) {
    switch (bus) {
        case kHidBusUsb:
            return "USB";
        case kHidBusBluetooth:
            return "Bluetooth";
        case kHidBusI2C:
            return "I2C";
        case kHidBusVirtual:
            return "Virtual";
        default:
            return "Unknown";
    }
}

hid::Result<HidrawNode> describeHidrawNode(udev_device* hidraw) {
    HidrawNode node;
    node.devnode = udevText(udev_device_get_devnode(hidraw));
    node.syspath = udevText(udev_device_get_syspath(hidraw));
    if (node.devnode.empty()) {
        return hid::Result<HidrawNode>::failure(node.syspath + ": no device node");
    }
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!hid) return hid::Result<HidrawNode>::failure(node.devnode + ": no HID device");
    node.hidSyspath = udevText(udev_device_get_syspath(hid));
    if (!parseHidID(udevProperty(hid, "HID_ID").value_or(""), node)) {
        return hid::Result<HidrawNode>::failure(node.devnode + ": no HID_ID");
    }
    node.name = udevProperty(hid, "HID_NAME").value_or("");
    node.phys = udevProperty(hid, "HID_PHYS").value_or("");
    node.uniq = udevProperty(hid, "HID_UNIQ").value_or("");
    describeUsbParents(hidraw, node);
    if (node.product.empty()) node.product = node.name;
    if (node.serialNumber.empty()) node.serialNumber = node.uniq;
    node.locationID = locationIDOf(node, hid);
    node.serviceID = registryEntryIDOfSyspath(node.hidSyspath);
    return node;
}

DescriptorResult readReportDescriptor(int fd) {
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        return DescriptorResult::failure(errnoText("HIDIOCGRDESCSIZE", errno));
    }
    if (size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return DescriptorResult::failure("HIDIOCGRDESCSIZE: bad size " + std::to_string(size));
    }
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        return DescriptorResult::failure(errnoText("HIDIOCGRDESC", errno));
    }
    return std::vector<uint8_t>(descriptor.value, descriptor.value + size);
}

hid::Result<std::vector<uint8_t>> loadReportDescriptor(const HidrawNode& node) {
    int fd = ::open(node.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        auto descriptor = readReportDescriptor(fd);
        ::close(fd);
        if (descriptor) return descriptor;
    }
    std::ifstream file(node.hidSyspath + "/report_descriptor", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
        return DescriptorResult::failure(node.devnode + ": cannot read the report descriptor");
    }
    return bytes;
}

}  // namespace mivu::platform::linux
