#include "platform/sim/SimHID.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/hid/DescriptorParser.h"

namespace mivu::platform::sim {

struct SimHIDDevice::State {
    SimDeviceProperties properties;
    // Weak: work pending on the loop may hold the device.
    std::weak_ptr<RunLoop> runLoop;
    bool pluggedIn = false;
    std::vector<uint32_t> opens;                   // options of every direct open, latest last
    std::map<const void*, uint32_t> managerOpens;  // options of each manager's open
    IOReturn openResult = kIOReturnSuccess;
    IOReturn writeResult = kIOReturnSuccess;
    bool elementsUnavailable = false;
    std::deque<Cancellable>
        scheduled;  // in due order for recordings, so spent ones gather in front
    std::vector<SimFeatureWrite> writes;

    bool isOpen() const { return pluggedIn && (!opens.empty() || !managerOpens.empty()); }
    void dropSpentSchedules() {
        while (!scheduled.empty() && !scheduled.front().isActive()) scheduled.pop_front();
    }
};

namespace {

std::optional<HIDPropertyValue> number(int64_t value) {
    return HIDPropertyValue(value);
}

std::optional<HIDPropertyValue> text(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return HIDPropertyValue(value);
}

}  // namespace

SimHIDDevice::SimHIDDevice(std::shared_ptr<const hid::ElementTree> tree)
    : DecodingDevice(std::move(tree)), state_(std::make_unique<State>()) {}

SimHIDDevice::~SimHIDDevice() {
    for (auto& handle : state_->scheduled) handle.cancel();
}

hid::Result<std::shared_ptr<SimHIDDevice>> SimHIDDevice::create(std::span<const uint8_t> descriptor,
                                                                SimDeviceProperties properties,
                                                                std::shared_ptr<RunLoop> runLoop) {
    auto parsed = hid::parseReportDescriptor(descriptor);
    if (!parsed) return hid::Result<std::shared_ptr<SimHIDDevice>>::failure(parsed.error());
    std::shared_ptr<SimHIDDevice> device(
        new SimHIDDevice(std::make_shared<const hid::ElementTree>(std::move(*parsed))));
    auto& state = *device->state_;
    state.properties = std::move(properties);
    state.runLoop = std::move(runLoop);
    return device;
}

std::optional<HIDPropertyValue> SimHIDDevice::property(std::string_view key) const {
    const auto& p = state_->properties;
    if (key == kIOHIDLocationIDKey) {
        if (!p.locationID) return std::nullopt;
        return number(*p.locationID);
    }
    if (key == kIOHIDVendorIDKey) return number(p.vendorID);
    if (key == kIOHIDProductIDKey) return number(p.productID);
    if (key == kIOHIDVersionNumberKey) return number(p.versionNumber);
    if (key == kIOHIDProductKey) return text(p.product);
    if (key == kIOHIDManufacturerKey) return text(p.manufacturer);
    if (key == kIOHIDSerialNumberKey) return text(p.serialNumber);
    if (key == kIOHIDTransportKey) return text(p.transport);
    return primaryUsageProperty(key);
}

uint64_t SimHIDDevice::serviceID() const {
    return state_->properties.serviceID;
}

RegistryObject SimHIDDevice::service() const {
    return state_->properties.service;
}

std::optional<std::vector<const HIDElement*>> SimHIDDevice::copyMatchingElements() const {
    if (state_->elementsUnavailable) return std::nullopt;
    return tree().elements();
}

IOReturn SimHIDDevice::open(uint32_t options) {
    if (!state_->pluggedIn) return kIOReturnNoDevice;
    if (state_->openResult != kIOReturnSuccess) return state_->openResult;
    state_->opens.push_back(options);
    return kIOReturnSuccess;
}

IOReturn SimHIDDevice::close() {
    if (!state_->pluggedIn) return kIOReturnNoDevice;
    if (state_->opens.empty()) return kIOReturnNotOpen;
    state_->opens.pop_back();
    return kIOReturnSuccess;
}

IOReturn SimHIDDevice::openFor(const void* opener, uint32_t options) {
    if (!state_->pluggedIn) return kIOReturnNoDevice;
    if (state_->openResult != kIOReturnSuccess) return state_->openResult;
    state_->managerOpens.emplace(opener, options);
    return kIOReturnSuccess;
}

IOReturn SimHIDDevice::closeFor(const void* opener) {
    if (!state_->pluggedIn) return kIOReturnNoDevice;
    return state_->managerOpens.erase(opener) ? kIOReturnSuccess : kIOReturnNotOpen;
}

IOReturn SimHIDDevice::setValue(const HIDElement& element, int64_t value) {
    auto& state = *state_;
    if (!state.pluggedIn) return kIOReturnNoDevice;
    if (!state.isOpen()) return kIOReturnNotOpen;
    std::vector<uint8_t> report;
    IOReturn built = buildWrite(element, value, report);
    if (built != kIOReturnSuccess) return built;
    state.writes.push_back({element.cookie, element.usagePage, element.usage, element.reportID,
                            value, std::move(report), now(), state.writeResult});
    if (state.writeResult == kIOReturnSuccess) setCurrentValue(element, value);
    return state.writeResult;
}

bool SimHIDDevice::isOpen() const {
    return state_->isOpen();
}

std::shared_ptr<RunLoop> SimHIDDevice::runLoop() const {
    return state_->runLoop.lock();
}

const SimDeviceProperties& SimHIDDevice::properties() const {
    return state_->properties;
}

bool SimHIDDevice::sendReport(std::span<const uint8_t> report) {
    // A callback may drop the last outside reference to this device.
    auto keepAlive = shared_from_this();
    if (!isOpen()) return false;
    return deliverReport(report);
}

void SimHIDDevice::scheduleReport(double at, std::vector<uint8_t> report) {
    auto& state = *state_;
    auto deliver = [weak = weak_from_this(), bytes = std::move(report)] {
        if (auto device = weak.lock()) device->sendReport(bytes);
    };
    auto loop = state.runLoop.lock();
    if (!loop) return;
    state.dropSpentSchedules();
    state.scheduled.push_back(loop->after(at - loop->now(), std::move(deliver)));
}

void SimHIDDevice::scheduleRecording(const hid::RecordedDevice& recorded, double startTime) {
    for (const auto& report : recorded.reports)
        scheduleReport(startTime + report.time, report.bytes);
}

size_t SimHIDDevice::scheduledReportCount() const {
    return static_cast<size_t>(std::count_if(state_->scheduled.begin(), state_->scheduled.end(),
                                             [](const Cancellable& c) { return c.isActive(); }));
}

void SimHIDDevice::setWriteResult(IOReturn result) {
    state_->writeResult = result;
}

const std::vector<SimFeatureWrite>& SimHIDDevice::writes() const {
    return state_->writes;
}

void SimHIDDevice::setOpenResult(IOReturn result) {
    state_->openResult = result;
}

void SimHIDDevice::setElementsUnavailable(bool unavailable) {
    state_->elementsUnavailable = unavailable;
}

int SimHIDDevice::openCount() const {
    return static_cast<int>(state_->opens.size() + state_->managerOpens.size());
}

bool SimHIDDevice::isSeized() const {
    auto seizes = [](uint32_t options) { return (options & kIOHIDOptionsTypeSeizeDevice) != 0; };
    return std::any_of(state_->opens.begin(), state_->opens.end(), seizes) ||
           std::any_of(state_->managerOpens.begin(), state_->managerOpens.end(),
                       [&](const auto& open) { return seizes(open.second); });
}

bool SimHIDDevice::isPluggedIn() const {
    return state_->pluggedIn;
}

void SimHIDDevice::attach() {
    state_->pluggedIn = true;
}

void SimHIDDevice::detach() {
    auto& state = *state_;
    state.pluggedIn = false;
    state.opens.clear();
    state.managerOpens.clear();
    for (auto& handle : state.scheduled) handle.cancel();
    state.scheduled.clear();
}

}  // namespace mivu::platform::sim
