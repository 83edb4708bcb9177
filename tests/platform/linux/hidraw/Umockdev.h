#pragma once

#include <umockdev.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mivu::platform::linux::test {

// One USB touchscreen (or other device) of the mocked machine.
struct MockUsbDevice {
    uint32_t bus = 1;
    std::string ports = "2";  // "2.3": the port path below the root hub
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    uint16_t bcdDevice = 0x0100;
    std::string product;
    std::string manufacturer;
    std::string serial;
};

// One HID interface: its descriptor and how many evdev nodes the kernel made for it.
struct MockInterface {
    std::vector<uint8_t> descriptor;
    std::string name;  // HID_NAME
    int evdevNodes = 1;
    std::string driver = "hid-multitouch";
};

// What a mocked interface became in sysfs and /dev.
struct MockedInterface {
    std::string hidSyspath;
    std::string hidrawSyspath;
    std::string hidraw;  // "/dev/hidrawN"
    std::vector<std::string> evdevSyspaths;
    std::vector<std::string> evdev;  // "/dev/input/eventN"
};

struct MockedUsbDevice {
    std::string syspath;
    std::vector<MockedInterface> interfaces;
};

// One ioctl the code under test made on a mocked node.
struct RecordedIoctl {
    std::string devnode;
    unsigned long request = 0;
    std::vector<uint8_t> data;  // HIDIOCSFEATURE: the report; EVIOCGRAB: one byte, 1 or 0
};

// A umockdev testbed with USB devices, their interfaces, HID devices, hidraw and evdev nodes, and
// ioctl handlers for the report descriptor, feature and grab calls.
class Umockdev {
  public:
    Umockdev();
    ~Umockdev();
    Umockdev(const Umockdev&) = delete;
    Umockdev& operator=(const Umockdev&) = delete;

    // Adds a USB device with its interfaces (interface n is input n). The testbed announces every
    // device it adds to the udev listeners present.
    MockedUsbDevice addUsbDevice(const MockUsbDevice& usb,
                                 const std::vector<MockInterface>& interfaces);
    // A HID device on another bus (I2C): no USB parents.
    MockedInterface addI2cDevice(const std::string& name, const MockInterface& interface);
    // Adds one evdev node below a HID device and announces it.
    std::string addEvdevNode(const std::string& hidSyspath);
    // Announces the removal of the device and everything below it, then takes it out.
    void remove(const std::string& syspath);
    void uevent(const std::string& syspath, const char* action);
    // Runs after every uevent: the listeners' sockets hold only a few messages, so the code under
    // test must take each before the next is sent.
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Every later grab of the node fails with this errno (0: grabs succeed).
    void failGrabs(const std::string& devnode, int error);
    // Every later HIDIOCSFEATURE on the node fails with this errno.
    void failFeatures(const std::string& devnode, int error);
    std::vector<RecordedIoctl> ioctls(const std::string& devnode) const;
    // The grab state the node's handler last saw set.
    bool isGrabbed(const std::string& devnode) const;
    // Makes the node unreadable and unwritable (mode 0) in the testbed.
    void lockNode(const std::string& devnode);

    UMockdevTestbed* testbed() const { return testbed_; }

    struct Node;  // the handler's view of one node

  private:
    void add(const std::string& description, const std::vector<std::string>& syspaths,
             const std::map<std::string, std::vector<uint8_t>>& hidrawNodes,
             const std::vector<std::string>& evdevNodes);
    void attach(const std::string& devnode, bool evdev, std::vector<uint8_t> descriptor);
    MockedInterface addInterface(const std::string& parent, const std::string& phys,
                                 const std::string& hidName, const MockInterface& interface,
                                 uint32_t bus, uint16_t vendor, uint16_t product,
                                 std::string& description, std::vector<std::string>& syspaths);

    UMockdevTestbed* testbed_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Node>> nodes_;
    std::vector<UMockdevIoctlBase*> handlers_;
    std::vector<std::string> syspaths_;
    std::function<void()> pump_;  // every device added, parents first
    int nextHidraw_ = 0;
    int nextInput_ = 0;
    int nextHid_ = 1;
    int nextI2c_ = 0;
};

// Socket pairs that stand in for the report streams of open hidraw nodes: one report per packet,
// a hang-up when the test closes its end. Hand open() to HidrawFacility::Options.
class ReportStreams {
  public:
    ~ReportStreams();
    // The backend's end for this node (it closes it); -1 when no socket pair can be made.
    int open(const std::string& devnode);
    // Sends one report to the node's open stream; false when it is not open.
    bool send(const std::string& devnode, const std::vector<uint8_t>& report);
    void hangUp(const std::string& devnode);
    // Makes every later read of the node's stream fail (EBADF), with the fd signalling an error.
    void failReads(const std::string& devnode);
    bool isOpen(const std::string& devnode) const;
    // Bytes sent to the node's open stream that the backend has not read yet.
    int unread(const std::string& devnode) const;

  private:
    std::map<std::string, int> writers_;
    std::map<std::string, int> readers_;  // the backend's ends
};

}  // namespace mivu::platform::linux::test
