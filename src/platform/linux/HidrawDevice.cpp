#include "platform/linux/HidrawDevice.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/HIDUsages.h"
#include "platform/hid/ReportCodec.h"
#include "platform/hid/ValueQueue.h"
#include "platform/linux/EvdevGrabs.h"
#include "platform/linux/RegistryObjects.h"

namespace mivu::platform::linux {
namespace {

namespace usage = hid_usage;

// The largest report hidraw hands over (HID_MAX_BUFFER_SIZE).
constexpr size_t kMaxReportSize = 16384;
constexpr uint32_t kUsagePageButton = 0x09;

bool isWritable(const HIDElement& element) {
    return element.type == HIDElementType::Output || element.type == HIDElementType::Feature;
}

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
    std::fprintf(
        stderr, "Exclusive access to %s (%s) refused: %s%s (0x%08x); the device works without it\n",
        evdev.c_str(), hidraw.c_str(), std::strerror(error),
        error == EBUSY ? ", another program holds it" : "",
        static_cast<uint32_t>(kIOReturnExclusiveAccess));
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
    : node_(std::move(node)),
      tree_(std::move(tree)),
      host_(std::move(host)),
      current_(tree_->elements().size()) {}

HidrawDevice::~HidrawDevice() {
    releaseGrabs();
    closeNode();
}

std::shared_ptr<RunLoop> HidrawDevice::loop() const {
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
    auto pairs = usagePairs();
    if (pairs.empty()) return std::nullopt;
    if (key == kIOHIDPrimaryUsagePageKey) return number(pairs.front().usagePage);
    if (key == kIOHIDPrimaryUsageKey) return number(pairs.front().usage);
    return std::nullopt;
}

std::vector<HIDUsagePair> HidrawDevice::usagePairs() const {
    std::vector<HIDUsagePair> pairs;
    for (const HIDElement* root : tree_->roots()) {
        if (root->isCollection() && root->collectionType == HIDCollectionType::Application) {
            pairs.push_back({root->usagePage, root->usage});
        }
    }
    return pairs;
}

uint64_t HidrawDevice::serviceID() const {
    return node_.serviceID;
}

RegistryObject HidrawDevice::service() const {
    return registryObjectOfSyspath(node_.hidSyspath);
}

std::optional<std::vector<const HIDElement*>> HidrawDevice::copyMatchingElements() const {
    return tree_->elements();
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
    std::fprintf(stderr, "%s: %s; the device counts as removed\n", node_.devnode.c_str(),
                 why.c_str());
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
    std::vector<hid::ElementValue> decoded = std::move(decoded_);
    decoded.clear();
    if (hid::decodeReport(*tree_, hid::ReportType::Input, report, decoded) !=
        hid::DecodeStatus::Ok) {
        decoded_ = std::move(decoded);
        return;
    }
    auto runLoop = loop();
    double now = runLoop ? runLoop->now() : 0;
    reportSinceOpen_ = true;
    for (const auto& field : decoded) {
        current_[field.element->cookie - 1] = HIDValue{field.element, field.value, now};
    }
    deliverValues(decoded, now);
    uint32_t reportID = tree_->usesReportIDs() ? report[0] : 0;
    deliverReportValues(decoded, reportID, now);
    decoded_ = std::move(decoded);
    if (isOpen() && reportCallback_) {
        auto callback = reportCallback_;
        callback(kIOReturnSuccess, reportID, report);
    }
    if (grabPending_ && seizeWanted_ && !anyContactDown()) {
        grabPending_ = false;
        grabAll();
    }
}

void HidrawDevice::deliverValues(const std::vector<hid::ElementValue>& values, double now) {
    if (queues_.empty() && !valueCallback_) return;
    // Copies: a callback may create queues or replace the callbacks.
    std::vector<std::shared_ptr<hid::ValueQueue>> queues;
    InputValueCallback callback;
    uint64_t version = listenersVersion_ - 1;
    for (const auto& field : values) {
        if (!isOpen()) return;
        if (version != listenersVersion_) {
            version = listenersVersion_;
            queues.clear();
            for (const auto& weak : queues_) {
                if (auto queue = weak.lock()) queues.push_back(std::move(queue));
            }
            callback = valueCallback_;
        }
        HIDValue value{field.element, field.value, now};
        for (const auto& queue : queues) queue->enqueue(value);
        if (callback) callback(kIOReturnSuccess, value);
    }
}

void HidrawDevice::deliverReportValues(const std::vector<hid::ElementValue>& values,
                                       uint32_t reportID, double now) {
    if (!isOpen() || !reportValuesCallback_) return;
    std::vector<HIDValue> reportValues = std::move(reportValues_);
    reportValues.clear();
    for (const auto& field : values) reportValues.push_back({field.element, field.value, now});
    auto callback = reportValuesCallback_;
    callback(kIOReturnSuccess, HIDInputReportValues{reportID, now, reportValues});
    reportValues_ = std::move(reportValues);
}

IOReturn HidrawDevice::setValue(const HIDElement& element, int64_t value) {
    if (gone_) return kIOReturnNoDevice;
    if (!isOpen()) return kIOReturnNotOpen;
    if (!owns(element) || !isWritable(element)) return kIOReturnBadArgument;
    hid::ReportType type =
        element.type == HIDElementType::Output ? hid::ReportType::Output : hid::ReportType::Feature;
    const auto* layout = tree_->report(type, element.reportID);
    if (!layout) return kIOReturnBadArgument;
    std::vector<hid::ElementValue> fields;
    for (const HIDElement* field : layout->elements) {
        if (field == &element) {
            fields.push_back({field, value});
        } else if (!field->isConstant()) {
            const auto& known = current_[field->cookie - 1];
            fields.push_back({field, known ? known->integerValue : 0});
        }
    }
    auto report = hid::encodeReport(*tree_, type, element.reportID, fields);
    if (!report) return kIOReturnError;
    if (isModeFeature(element)) rememberModeWrite(element, value);
    IOReturn result = writeReport(element, *report);
    if (result == kIOReturnSuccess) {
        auto runLoop = loop();
        current_[element.cookie - 1] = HIDValue{&element, value, runLoop ? runLoop->now() : 0};
    }
    return result;
}

IOReturn HidrawDevice::writeReport(const HIDElement& element, std::span<const uint8_t> report) {
    // hidraw takes the report number first, 0 for a device without numbered reports.
    std::vector<uint8_t> bytes;
    if (!tree_->usesReportIDs()) bytes.push_back(0);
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

std::optional<HIDValue> HidrawDevice::getValue(const HIDElement& element) const {
    if (!isOpen() || !owns(element)) return std::nullopt;
    const auto& known = current_[element.cookie - 1];
    if (known) return known;
    return HIDValue{&element, 0, 0};
}

void HidrawDevice::registerInputValueCallback(InputValueCallback callback) {
    valueCallback_ = std::move(callback);
    ++listenersVersion_;
}

void HidrawDevice::registerInputReportCallback(InputReportCallback callback) {
    reportCallback_ = std::move(callback);
}

void HidrawDevice::registerInputReportValuesCallback(InputReportValuesCallback callback) {
    reportValuesCallback_ = std::move(callback);
}

std::shared_ptr<HIDQueue> HidrawDevice::createQueue(int depth) {
    auto queue = std::make_shared<hid::ValueQueue>(tree_, loop(), depth);
    std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
    queues_.push_back(queue);
    ++listenersVersion_;
    return queue;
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
    for (const auto& value : current_) {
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
