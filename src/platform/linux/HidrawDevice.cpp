#include "platform/linux/HidrawDevice.h"

#include "platform/linux/FailureReport.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/HIDUsages.h"
#include "platform/linux/EvdevGrabs.h"
#include "platform/linux/RegistryObjects.h"

namespace mivu::platform::linux {
namespace {

namespace usage = hid_usage;

// The largest report hidraw hands over (HID_MAX_BUFFER_SIZE).
constexpr size_t kMaxReportSize = 16384;
constexpr uint32_t kUsagePageButton = 0x09;

bool isModeFeature(const HIDElement& element) {
    return element.type == HIDElementType::Feature &&
           element.usagePage == usage::kUsagePageDigitizers &&
           (element.usage == usage::kUsageDeviceMode ||
            element.usage == usage::kUsageDeviceIdentifier);
}

bool isContactOrButton(const HIDElement& element) {
    if (!element.isInput()) return false;
    if (element.usagePage == kUsagePageButton) return true;
    return element.usagePage == usage::kUsagePageDigitizers &&
           element.usage == usage::kUsageTipSwitch;
}

std::optional<HIDPropertyValue> number(int64_t value) {
    return HIDPropertyValue(value);
}

std::optional<HIDPropertyValue> text(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return HIDPropertyValue(value);
}

void printGrabFailure(const std::string& evdev, const std::string& hidraw, int error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<uint32_t>(kIOReturnExclusiveAccess));
    reportFailure("Exclusive access to " + evdev + " (" + hidraw + ") refused: " +
                  std::strerror(error) + (error == EBUSY ? ", another program holds it" : "") +
                  " (" + code + "); the device works without it");
}

}  // namespace

IOReturn ioReturnFromErrno(int error) {
    switch (error) {
        case 0:
            return kIOReturnSuccess;
        case ENODEV:
        case ENXIO:
        case ENOENT:
        case ESHUTDOWN:
            return kIOReturnNoDevice;
        case EACCES:
        case EPERM:
            return kIOReturnNotPermitted;
        case EINVAL:
            return kIOReturnBadArgument;
        case EBUSY:
            return kIOReturnExclusiveAccess;
        case ENOTTY:
        case EOPNOTSUPP:
        case ENOSYS:
            return kIOReturnUnsupported;
        default:
            return kIOReturnError;
    }
}

HidrawDevice::HidrawDevice(HidrawNode node, std::shared_ptr<const hid::ElementTree> tree,
                           std::weak_ptr<HidrawHost> host)
    : DecodingDevice(std::move(tree)), node_(std::move(node)), host_(std::move(host)) {}

HidrawDevice::~HidrawDevice() {
    releaseGrabs();
    closeNode();
}

std::shared_ptr<RunLoop> HidrawDevice::runLoop() const {
    auto host = host_.lock();
    return host ? host->runLoop() : nullptr;
}

std::optional<HIDPropertyValue> HidrawDevice::property(std::string_view key) const {
    if (key == kIOHIDLocationIDKey) return number(node_.locationID);
    if (key == kIOHIDVendorIDKey) return number(node_.vendorID);
    if (key == kIOHIDProductIDKey) return number(node_.productID);
    if (key == kIOHIDVersionNumberKey) return number(node_.versionNumber);
    if (key == kIOHIDProductKey) return text(node_.product);
    if (key == kIOHIDManufacturerKey) return text(node_.manufacturer);
    if (key == kIOHIDSerialNumberKey) return text(node_.serialNumber);
    if (key == kIOHIDTransportKey) return text(transportName(node_.bus));
    return primaryUsageProperty(key);
}

uint64_t HidrawDevice::serviceID() const {
    return node_.serviceID;
}

RegistryObject HidrawDevice::service() const {
    return registryObjectOfSyspath(node_.hidSyspath);
}

std::optional<std::vector<const HIDElement*>> HidrawDevice::copyMatchingElements() const {
    return tree().elements();
}

IOReturn HidrawDevice::open(uint32_t options) {
    if (gone_) return kIOReturnNoDevice;
    if (!anyOpen()) {
        IOReturn opened = openNode();
        if (opened != kIOReturnSuccess) return opened;
    }
    opens_.push_back(options);
    IOReturn result = seizeForOpen(options);
    if (result != kIOReturnSuccess) {
        opens_.pop_back();
        afterClose();
    }
    return result;
}

IOReturn HidrawDevice::close() {
    if (gone_) return kIOReturnNoDevice;
    if (opens_.empty()) return kIOReturnNotOpen;
    opens_.pop_back();
    afterClose();
    return kIOReturnSuccess;
}

IOReturn HidrawDevice::openFor(const void* opener, uint32_t options) {
    if (gone_) return kIOReturnNoDevice;
    if (managerOpens_.count(opener)) return kIOReturnSuccess;
    if (!anyOpen()) {
        IOReturn opened = openNode();
        if (opened != kIOReturnSuccess) return opened;
    }
    managerOpens_.emplace(opener, options);
    return seizeForOpen(options);
}

IOReturn HidrawDevice::closeFor(const void* opener) {
    if (gone_) return kIOReturnNoDevice;
    if (!managerOpens_.erase(opener)) return kIOReturnNotOpen;
    afterClose();
    return kIOReturnSuccess;
}

IOReturn HidrawDevice::seizeForOpen(uint32_t options) {
    updateSeize();
    if (!seizeWanted_ || !(options & kIOHIDOptionsTypeSeizeDevice) || grabPending_) {
        return kIOReturnSuccess;
    }
    return grabAll();
}

void HidrawDevice::afterClose() {
    if (anyOpen()) {
        updateSeize();
        return;
    }
    seizeWanted_ = false;
    grabPending_ = false;
    releaseGrabs();
    closeNode();
}

IOReturn HidrawDevice::openNode() {
    auto host = host_.lock();
    if (!host) return kIOReturnNoDevice;
    int fd = ::open(node_.devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ioReturnFromErrno(errno);
    int stream = host->openReportStream(node_.devnode, fd);
    if (stream < 0) {
        int error = errno;
        ::close(fd);
        return ioReturnFromErrno(error);
    }
    nodeFd_ = fd;
    streamFd_ = stream;
    reportSinceOpen_ = false;
    std::weak_ptr<HidrawDevice> weak = weak_from_this();
    watch_ = host->runLoop()->watchFd(stream, RunLoop::FdEvent::Readable, [weak] {
        if (auto device = weak.lock()) device->readReport();
    });
    return kIOReturnSuccess;
}

void HidrawDevice::closeNode() {
    watch_.cancel();
    if (streamFd_ >= 0) ::close(streamFd_);
    if (nodeFd_ >= 0) ::close(nodeFd_);
    streamFd_ = nodeFd_ = -1;
}

void HidrawDevice::markGone() {
    if (gone_) return;
    gone_ = true;
    seizeWanted_ = false;
    grabPending_ = false;
    opens_.clear();
    managerOpens_.clear();
    releaseGrabs();
    closeNode();
}

void HidrawDevice::vanish(const std::string& why) {
    auto keepAlive = shared_from_this();
    reportFailure(node_.devnode + ": " + why + "; the device counts as removed");
    markGone();
    if (auto host = host_.lock()) host->deviceVanished(keepAlive);
}

void HidrawDevice::readReport() {
    // A callback may drop the last outside reference to this device.
    auto keepAlive = shared_from_this();
    if (streamFd_ < 0) return;
    buffer_.resize(kMaxReportSize);
    ssize_t n = ::read(streamFd_, buffer_.data(), buffer_.size());
    if (n > 0) {
        deliver(std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    vanish(n == 0 ? std::string("hung up") : std::string("read failed: ") + std::strerror(errno));
}

void HidrawDevice::deliver(std::span<const uint8_t> report) {
    if (!deliverReport(report)) return;
    if (grabPending_ && seizeWanted_ && !anyContactDown()) {
        grabPending_ = false;
        grabAll();
    }
}

void HidrawDevice::reportDecoded() {
    reportSinceOpen_ = true;
}

IOReturn HidrawDevice::setValue(const HIDElement& element, int64_t value) {
    if (gone_) return kIOReturnNoDevice;
    if (!isOpen()) return kIOReturnNotOpen;
    std::vector<uint8_t> report;
    IOReturn built = buildWrite(element, value, report);
    if (built != kIOReturnSuccess) return built;
    if (isModeFeature(element)) rememberModeWrite(element, value);
    IOReturn result = writeReport(element, report);
    if (result == kIOReturnSuccess) setCurrentValue(element, value);
    return result;
}

IOReturn HidrawDevice::writeReport(const HIDElement& element, std::span<const uint8_t> report) {
    // hidraw takes the report number first, 0 for a device without numbered reports.
    std::vector<uint8_t> bytes;
    if (!tree().usesReportIDs()) bytes.push_back(0);
    bytes.insert(bytes.end(), report.begin(), report.end());
    int result = element.type == HIDElementType::Feature
                     ? ioctl(nodeFd_, HIDIOCSFEATURE(bytes.size()), bytes.data())
                     : static_cast<int>(::write(nodeFd_, bytes.data(), bytes.size()));
    return result < 0 ? ioReturnFromErrno(errno) : kIOReturnSuccess;
}

void HidrawDevice::rememberModeWrite(const HIDElement& element, int64_t value) {
    for (auto& write : modeWrites_) {
        if (write.element == &element) {
            write.value = value;
            return;
        }
    }
    modeWrites_.push_back({&element, value});
}

void HidrawDevice::resendModeFeatures() {
    if (!isOpen()) return;
    auto writes = modeWrites_;
    for (const auto& write : writes) {
        IOReturn result = setValue(*write.element, write.value);
        std::printf("%s bound again: mode feature usage 0x%02x -> %ld (report %u): 0x%08x\n",
                    node_.devnode.c_str(), write.element->usage, static_cast<long>(write.value),
                    write.element->reportID, static_cast<uint32_t>(result));
    }
    std::fflush(stdout);
}

bool HidrawDevice::isSeized() const {
    return !heldNodes_.empty();
}

void HidrawDevice::updateSeize() {
    auto seizes = [](uint32_t options) { return (options & kIOHIDOptionsTypeSeizeDevice) != 0; };
    bool wanted = std::any_of(opens_.begin(), opens_.end(), seizes) ||
                  std::any_of(managerOpens_.begin(), managerOpens_.end(),
                              [&](const auto& open) { return seizes(open.second); });
    if (wanted == seizeWanted_) return;
    seizeWanted_ = wanted;
    if (!wanted) {
        grabPending_ = false;
        releaseGrabs();
        return;
    }
    grabPending_ = anyContactDown();
}

IOReturn HidrawDevice::grabAll() {
    auto host = host_.lock();
    if (!host) return kIOReturnNoDevice;
    IOReturn result = kIOReturnSuccess;
    for (const auto& evdev : host->evdevNodesOf(*this)) {
        if (heldNodes_.count(evdev)) continue;
        int error = host->grabs().hold(evdev);
        if (error == 0) {
            heldNodes_.insert(evdev);
            continue;
        }
        printGrabFailure(evdev, node_.devnode, error);
        result = kIOReturnExclusiveAccess;
    }
    return result;
}

void HidrawDevice::releaseGrabs() {
    auto host = host_.lock();
    if (host) {
        for (const auto& evdev : heldNodes_) host->grabs().release(evdev);
    }
    heldNodes_.clear();
}

bool HidrawDevice::anyContactDown() const {
    // Values from before the node was last opened tell nothing about the fingers now.
    if (!reportSinceOpen_) return false;
    for (const auto& value : currentValues()) {
        if (value && value->integerValue != 0 && isContactOrButton(*value->element)) return true;
    }
    return false;
}

void HidrawDevice::evdevNodeAppeared(const std::string& devnode) {
    if (!seizeWanted_ || heldNodes_.count(devnode)) return;
    if (anyContactDown()) {
        grabPending_ = true;
        return;
    }
    grabAll();
}

void HidrawDevice::evdevNodeVanished(const std::string& devnode) {
    heldNodes_.erase(devnode);
}

}  // namespace mivu::platform::linux
