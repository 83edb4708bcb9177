#include "Umockdev.h"

#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mivu::platform::linux::test {

struct Umockdev::Node {
    std::mutex* mutex = nullptr;
    std::string devnode;
    bool evdev = false;
    std::vector<uint8_t> descriptor;
    int grabError = 0;
    int featureError = 0;
    bool grabbed = false;
    std::vector<RecordedIoctl> ioctls;
};

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char byte[3];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        text += byte;
    }
    return text;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// The character device number the kernel gives eventN (major 13, minors from 64), as the "dev"
// attribute and the MAJOR/MINOR properties, so that the node can be found by its number.
std::string evdevNumber(int input) {
    std::string minor = std::to_string(64 + input);
    return "A: dev=13:" + minor + "\nE: MAJOR=13\nE: MINOR=" + minor + "\n";
}

std::string hexLower4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

bool isFeatureWrite(unsigned long request) {
    return _IOC_TYPE(request) == 'H' && _IOC_NR(request) == 0x06 &&
           _IOC_DIR(request) == (_IOC_WRITE | _IOC_READ);
}

gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer userData) {
    auto* node = static_cast<Umockdev::Node*>(userData);
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    if (!node->evdev && request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        int size = static_cast<int>(node->descriptor.size());
        std::memcpy(data->data, &size, sizeof size);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (!node->evdev && request == HIDIOCGRDESC) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        size_t size = std::min<size_t>(descriptor->size, node->descriptor.size());
        std::memcpy(descriptor->value, node->descriptor.data(), size);
        std::lock_guard lock(*node->mutex);
        node->ioctls.push_back({node->devnode, request, {}});
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (!node->evdev && isFeatureWrite(request)) {
        size_t length = _IOC_SIZE(request);
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, length, &error);
        std::lock_guard lock(*node->mutex);
        node->ioctls.push_back(
            {node->devnode, request, std::vector<uint8_t>(data->data, data->data + length)});
        int fail = node->featureError;
        umockdev_ioctl_client_complete(client, fail ? -1 : static_cast<long>(length), fail);
        return TRUE;
    }
    if (node->evdev && request == EVIOCGRAB) {
        unsigned long value = 0;
        std::memcpy(&value, arg->data, std::min<size_t>(sizeof value, arg->data_len));
        std::lock_guard lock(*node->mutex);
        node->ioctls.push_back({node->devnode, request, {static_cast<uint8_t>(value != 0)}});
        int fail = value ? node->grabError : 0;
        if (!fail) node->grabbed = value != 0;
        umockdev_ioctl_client_complete(client, fail ? -1 : 0, fail);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

}  // namespace

Umockdev::Umockdev() : testbed_(umockdev_testbed_new()) {}

Umockdev::~Umockdev() {
    for (auto* handler : handlers_) g_object_unref(handler);
    g_object_unref(testbed_);
}

void Umockdev::add(const std::string& description, const std::vector<std::string>& syspaths,
                   const std::map<std::string, std::vector<uint8_t>>& hidrawNodes,
                   const std::vector<std::string>& evdevNodes) {
    // One device at a time: the testbed announces each to the listeners, whose sockets hold only
    // a few messages, and a node needs its ioctl handler before the code under test opens it.
    size_t begin = 0;
    while (begin < description.size()) {
        size_t end = description.find("\n\n", begin);
        std::string paragraph =
            description.substr(begin, end == std::string::npos ? end : end - begin);
        begin = end == std::string::npos ? description.size() : end + 2;
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_, paragraph.c_str(), &error)) {
            ADD_FAILURE() << "umockdev: " << error->message << "\n" << paragraph;
            g_error_free(error);
            return;
        }
        for (const auto& [devnode, descriptor] : hidrawNodes) {
            if (paragraph.find("DEVNAME=" + devnode + "\n") != std::string::npos) {
                attach(devnode, false, descriptor);
            }
        }
        for (const auto& devnode : evdevNodes) {
            if (paragraph.find("DEVNAME=" + devnode + "\n") != std::string::npos) {
                attach(devnode, true, {});
            }
        }
        if (pump_) pump_();
    }
    syspaths_.insert(syspaths_.end(), syspaths.begin(), syspaths.end());
}

void Umockdev::attach(const std::string& devnode, bool evdev, std::vector<uint8_t> descriptor) {
    auto node = std::make_unique<Node>();
    node->mutex = &mutex_;
    node->devnode = devnode;
    node->evdev = evdev;
    node->descriptor = std::move(descriptor);
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handleIoctl), node.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler, &error)) {
        ADD_FAILURE() << "umockdev: " << devnode << ": " << error->message;
        g_error_free(error);
    }
    handlers_.push_back(handler);
    std::lock_guard lock(mutex_);
    nodes_[devnode] = std::move(node);
}

MockedInterface Umockdev::addInterface(const std::string& parent, const std::string& phys,
                                       const std::string& hidName, const MockInterface& interface,
                                       uint32_t bus, uint16_t vendor, uint16_t product,
                                       std::string& description,
                                       std::vector<std::string>& syspaths) {
    MockedInterface mocked;
    char hidID[64];
    std::snprintf(hidID, sizeof hidID, "%04X:%08X:%08X", bus, vendor, product);
    mocked.hidSyspath = parent + "/" + hex4(bus) + ":" + hex4(vendor) + ":" + hex4(product) + "." +
                        hex4(static_cast<unsigned>(nextHid_++));
    description += "P: " + mocked.hidSyspath.substr(4) +
                   "\nE: SUBSYSTEM=hid\nE: DRIVER=" + interface.driver + "\nE: HID_ID=" + hidID +
                   "\nE: HID_NAME=" + hidName + "\nE: HID_PHYS=" + phys +
                   "\nE: HID_UNIQ=\nH: report_descriptor=" + hex(interface.descriptor) + "\n\n";
    syspaths.push_back(mocked.hidSyspath);
    int hidraw = nextHidraw_++;
    mocked.hidraw = "/dev/hidraw" + std::to_string(hidraw);
    mocked.hidrawSyspath = mocked.hidSyspath + "/hidraw/hidraw" + std::to_string(hidraw);
    description += "P: " + mocked.hidrawSyspath.substr(4) +
                   "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + mocked.hidraw + "\nN: hidraw" +
                   std::to_string(hidraw) + "\n\n";
    syspaths.push_back(mocked.hidrawSyspath);
    for (int i = 0; i < interface.evdevNodes; ++i) {
        int input = nextInput_++;
        std::string inputPath = mocked.hidSyspath + "/input/input" + std::to_string(input);
        std::string eventPath = inputPath + "/event" + std::to_string(input);
        std::string devnode = "/dev/input/event" + std::to_string(input);
        description +=
            "P: " + inputPath.substr(4) + "\nE: SUBSYSTEM=input\nE: NAME=\"" + hidName + "\"\n\n";
        description += "P: " + eventPath.substr(4) + "\nE: SUBSYSTEM=input\nE: DEVNAME=" + devnode +
                       "\nN: input/event" + std::to_string(input) + "\n" + evdevNumber(input) +
                       "\n";
        syspaths.push_back(inputPath);
        syspaths.push_back(eventPath);
        mocked.evdevSyspaths.push_back(eventPath);
        mocked.evdev.push_back(devnode);
    }
    return mocked;
}

MockedUsbDevice Umockdev::addUsbDevice(const MockUsbDevice& usb,
                                       const std::vector<MockInterface>& interfaces) {
    MockedUsbDevice mocked;
    std::string name = std::to_string(usb.bus) + "-" + usb.ports;
    mocked.syspath =
        "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(usb.bus) + "/" + name;
    std::string description =
        "P: " + mocked.syspath.substr(4) +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: busnum=" + std::to_string(usb.bus) +
        "\nA: devpath=" + usb.ports + "\nA: idVendor=" + hexLower4(usb.vendorID) +
        "\nA: idProduct=" + hexLower4(usb.productID) +
        "\nA: bcdDevice=" + hexLower4(usb.bcdDevice) + "\n";
    if (!usb.product.empty()) description += "A: product=" + usb.product + "\n";
    if (!usb.manufacturer.empty()) description += "A: manufacturer=" + usb.manufacturer + "\n";
    if (!usb.serial.empty()) description += "A: serial=" + usb.serial + "\n";
    description += "\n";
    std::vector<std::string> syspaths{mocked.syspath};
    for (size_t n = 0; n < interfaces.size(); ++n) {
        std::string interfacePath = mocked.syspath + "/" + name + ":1." + std::to_string(n);
        description += "P: " + interfacePath.substr(4) +
                       "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=0" +
                       std::to_string(n) + "\n\n";
        syspaths.push_back(interfacePath);
        std::string phys = "usb-0000:00:14.0-" + usb.ports + "/input" + std::to_string(n);
        std::string hidName =
            interfaces[n].name.empty() ? usb.manufacturer + " " + usb.product : interfaces[n].name;
        mocked.interfaces.push_back(addInterface(interfacePath, phys, hidName, interfaces[n], 3,
                                                 usb.vendorID, usb.productID, description,
                                                 syspaths));
    }
    std::map<std::string, std::vector<uint8_t>> hidrawNodes;
    std::vector<std::string> evdevNodes;
    for (size_t n = 0; n < interfaces.size(); ++n) {
        hidrawNodes[mocked.interfaces[n].hidraw] = interfaces[n].descriptor;
        for (const auto& evdev : mocked.interfaces[n].evdev) evdevNodes.push_back(evdev);
    }
    add(description, syspaths, hidrawNodes, evdevNodes);
    return mocked;
}

MockedInterface Umockdev::addI2cDevice(const std::string& name, const MockInterface& interface) {
    std::string adapter =
        "/sys/devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-" + std::to_string(nextI2c_++);
    std::string client = adapter + "/i2c-" + name;
    std::string description = "P: " + client.substr(4) + "\nE: SUBSYSTEM=i2c\n\n";
    std::vector<std::string> syspaths{client};
    auto mocked = addInterface(client, "i2c-" + name, name, interface, 0x18, 0x04F3, 0x2514,
                               description, syspaths);
    add(description, syspaths, {{mocked.hidraw, interface.descriptor}}, mocked.evdev);
    return mocked;
}

std::string Umockdev::addEvdevNode(const std::string& hidSyspath) {
    int input = nextInput_++;
    std::string inputPath = hidSyspath + "/input/input" + std::to_string(input);
    std::string eventPath = inputPath + "/event" + std::to_string(input);
    std::string devnode = "/dev/input/event" + std::to_string(input);
    std::string description = "P: " + inputPath.substr(4) +
                              "\nE: SUBSYSTEM=input\n\nP: " + eventPath.substr(4) +
                              "\nE: SUBSYSTEM=input\nE: DEVNAME=" + devnode + "\nN: input/event" +
                              std::to_string(input) + "\n" + evdevNumber(input);
    add(description, {inputPath, eventPath}, {}, {devnode});
    return devnode;
}

void Umockdev::remove(const std::string& syspath) {
    // Deepest first, as the kernel announces them.
    for (auto it = syspaths_.rbegin(); it != syspaths_.rend(); ++it) {
        if (*it == syspath || it->starts_with(syspath + "/")) uevent(*it, "remove");
    }
    std::erase_if(syspaths_, [&](const std::string& path) {
        return path == syspath || path.starts_with(syspath + "/");
    });
    umockdev_testbed_remove_device(testbed_, syspath.c_str());
}

void Umockdev::uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
    if (pump_) pump_();
}

void Umockdev::failGrabs(const std::string& devnode, int error) {
    std::lock_guard lock(mutex_);
    nodes_.at(devnode)->grabError = error;
}

void Umockdev::failFeatures(const std::string& devnode, int error) {
    std::lock_guard lock(mutex_);
    nodes_.at(devnode)->featureError = error;
}

std::vector<RecordedIoctl> Umockdev::ioctls(const std::string& devnode) const {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(devnode);
    return it == nodes_.end() ? std::vector<RecordedIoctl>{} : it->second->ioctls;
}

bool Umockdev::isGrabbed(const std::string& devnode) const {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(devnode);
    return it != nodes_.end() && it->second->grabbed;
}

void Umockdev::lockNode(const std::string& devnode) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string path = std::string(root) + devnode;
    g_free(root);
    EXPECT_EQ(chmod(path.c_str(), 0), 0) << path << ": " << std::strerror(errno);
}

ReportStreams::~ReportStreams() {
    for (auto& [devnode, fd] : writers_) ::close(fd);
}

int ReportStreams::open(const std::string& devnode) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) < 0) return -1;
    auto it = writers_.find(devnode);
    if (it != writers_.end()) ::close(it->second);
    writers_[devnode] = fds[1];
    readers_[devnode] = fds[0];
    return fds[0];
}

bool ReportStreams::send(const std::string& devnode, const std::vector<uint8_t>& report) {
    auto it = writers_.find(devnode);
    if (it == writers_.end()) return false;
    return ::send(it->second, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(report.size());
}

void ReportStreams::hangUp(const std::string& devnode) {
    auto it = writers_.find(devnode);
    if (it == writers_.end()) return;
    ::close(it->second);
    writers_.erase(it);
}

void ReportStreams::failReads(const std::string& devnode) {
    auto it = readers_.find(devnode);
    if (it == readers_.end()) return;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The backend's fd becomes the write end of a pipe whose read end is gone.
    ASSERT_GE(dup2(pipeFds[1], it->second), 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

int ReportStreams::unread(const std::string& devnode) const {
    auto it = readers_.find(devnode);
    int bytes = 0;
    if (it == readers_.end() || ioctl(it->second, FIONREAD, &bytes) < 0) return 0;
    return bytes;
}

bool ReportStreams::isOpen(const std::string& devnode) const {
    auto it = writers_.find(devnode);
    if (it == writers_.end()) return false;
    pollfd p{it->second, POLLOUT, 0};
    return poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR));
}

}  // namespace mivu::platform::linux::test
