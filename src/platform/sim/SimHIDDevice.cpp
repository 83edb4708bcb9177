#include "platform/sim/SimHID.h"

#include <algorithm>
#include <deque>

#include "platform/hid/DescriptorParser.h"
#include "platform/hid/ReportCodec.h"
#include "platform/hid/ValueQueue.h"

namespace mivu::platform::sim {

struct SimHIDDevice::State {
    std::shared_ptr<const hid::ElementTree> tree;
    SimDeviceProperties properties;
    // Weak: work pending on the loop may hold the device.
    std::weak_ptr<RunLoop> runLoop;
    bool pluggedIn = false;
    std::vector<uint32_t> opens;  // options of every open in force, latest last
    IOReturn openResult = kIOReturnSuccess;
    IOReturn writeResult = kIOReturnSuccess;
    bool elementsUnavailable = false;
    std::vector<std::optional<HIDValue>> current;  // by cookie - 1
    InputValueCallback valueCallback;
    InputReportCallback reportCallback;
    InputReportValuesCallback reportValuesCallback;
    std::vector<std::weak_ptr<hid::ValueQueue>> queues;
    // Bumped whenever the value listeners change, so that a delivery in progress sees the change.
    uint64_t listenersVersion = 0;
    // Reused by every report, so that delivering one allocates nothing.
    std::vector<hid::ElementValue> decoded;
    std::vector<HIDValue> reportValues;
    std::deque<Cancellable>
        scheduled;  // in due order for recordings, so spent ones gather in front
    std::vector<SimFeatureWrite> writes;

    double now() const {
        auto loop = runLoop.lock();
        return loop ? loop->now() : 0;
    }
    bool isOpen() const { return pluggedIn && !opens.empty(); }
    bool owns(const HIDElement& element) const {
        const auto& elements = tree->elements();
        return element.cookie >= 1 && element.cookie <= elements.size() &&
               elements[element.cookie - 1] == &element;
    }
    void dropSpentSchedules() {
        while (!scheduled.empty() && !scheduled.front().isActive()) scheduled.pop_front();
    }
};

namespace {

bool isWritable(const HIDElement& element) {
    return element.type == HIDElementType::Output || element.type == HIDElementType::Feature;
}

hid::ReportType reportTypeOf(const HIDElement& element) {
    return element.type == HIDElementType::Output ? hid::ReportType::Output
                                                  : hid::ReportType::Feature;
}

std::optional<HIDPropertyValue> number(int64_t value) {
    return HIDPropertyValue(value);
}

std::optional<HIDPropertyValue> text(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return HIDPropertyValue(value);
}

}  // namespace

SimHIDDevice::SimHIDDevice() : state_(std::make_unique<State>()) {}

SimHIDDevice::~SimHIDDevice() {
    for (auto& handle : state_->scheduled) handle.cancel();
}

hid::Result<std::shared_ptr<SimHIDDevice>> SimHIDDevice::create(std::span<const uint8_t> descriptor,
                                                                SimDeviceProperties properties,
                                                                std::shared_ptr<RunLoop> runLoop) {
    auto parsed = hid::parseReportDescriptor(descriptor);
    if (!parsed) return hid::Result<std::shared_ptr<SimHIDDevice>>::failure(parsed.error());
    std::shared_ptr<SimHIDDevice> device(new SimHIDDevice());
    auto& state = *device->state_;
    state.tree = std::make_shared<const hid::ElementTree>(std::move(*parsed));
    state.properties = std::move(properties);
    state.runLoop = std::move(runLoop);
    state.current.resize(state.tree->elements().size());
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
    auto pairs = usagePairs();
    if (pairs.empty()) return std::nullopt;
    if (key == kIOHIDPrimaryUsagePageKey) return number(pairs.front().usagePage);
    if (key == kIOHIDPrimaryUsageKey) return number(pairs.front().usage);
    return std::nullopt;
}

std::vector<HIDUsagePair> SimHIDDevice::usagePairs() const {
    std::vector<HIDUsagePair> pairs;
    for (const HIDElement* root : state_->tree->roots()) {
        if (root->isCollection() && root->collectionType == HIDCollectionType::Application) {
            pairs.push_back({root->usagePage, root->usage});
        }
    }
    return pairs;
}

uint64_t SimHIDDevice::serviceID() const {
    return state_->properties.serviceID;
}

RegistryObject SimHIDDevice::service() const {
    return state_->properties.service;
}

std::optional<std::vector<const HIDElement*>> SimHIDDevice::copyMatchingElements() const {
    if (state_->elementsUnavailable) return std::nullopt;
    return state_->tree->elements();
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

IOReturn SimHIDDevice::setValue(const HIDElement& element, int64_t value) {
    auto& state = *state_;
    if (!state.pluggedIn) return kIOReturnNoDevice;
    if (!state.isOpen()) return kIOReturnNotOpen;
    if (!state.owns(element) || !isWritable(element)) return kIOReturnBadArgument;

    hid::ReportType type = reportTypeOf(element);
    const auto* layout = state.tree->report(type, element.reportID);
    if (!layout) return kIOReturnBadArgument;
    std::vector<hid::ElementValue> fields;
    for (const HIDElement* field : layout->elements) {
        if (field == &element) {
            fields.push_back({field, value});
        } else if (!field->isConstant()) {
            const auto& known = state.current[field->cookie - 1];
            fields.push_back({field, known ? known->integerValue : 0});
        }
    }
    auto report = hid::encodeReport(*state.tree, type, element.reportID, fields);
    if (!report) return kIOReturnError;

    double now = state.now();
    state.writes.push_back({element.cookie, element.usagePage, element.usage, element.reportID,
                            value, std::move(*report), now, state.writeResult});
    if (state.writeResult == kIOReturnSuccess) {
        state.current[element.cookie - 1] = HIDValue{&element, value, now};
    }
    return state.writeResult;
}

std::optional<HIDValue> SimHIDDevice::getValue(const HIDElement& element) const {
    if (!state_->isOpen() || !state_->owns(element)) return std::nullopt;
    const auto& known = state_->current[element.cookie - 1];
    if (known) return known;
    return HIDValue{&element, 0, 0};
}

void SimHIDDevice::registerInputValueCallback(InputValueCallback callback) {
    state_->valueCallback = std::move(callback);
    ++state_->listenersVersion;
}

void SimHIDDevice::registerInputReportCallback(InputReportCallback callback) {
    state_->reportCallback = std::move(callback);
}

void SimHIDDevice::registerInputReportValuesCallback(InputReportValuesCallback callback) {
    state_->reportValuesCallback = std::move(callback);
}

std::shared_ptr<HIDQueue> SimHIDDevice::createQueue(int depth) {
    auto queue = std::make_shared<hid::ValueQueue>(state_->tree, state_->runLoop.lock(), depth);
    auto& queues = state_->queues;
    std::erase_if(queues, [](const auto& weak) { return weak.expired(); });
    queues.push_back(queue);
    ++state_->listenersVersion;
    return queue;
}

const hid::ElementTree& SimHIDDevice::tree() const {
    return *state_->tree;
}

const SimDeviceProperties& SimHIDDevice::properties() const {
    return state_->properties;
}

bool SimHIDDevice::sendReport(std::span<const uint8_t> report) {
    // A callback may drop the last outside reference to this device.
    auto keepAlive = shared_from_this();
    auto& state = *state_;
    if (!state.isOpen()) return false;
    std::vector<hid::ElementValue> decoded = std::move(state.decoded);
    decoded.clear();
    if (hid::decodeReport(*state.tree, hid::ReportType::Input, report, decoded) !=
        hid::DecodeStatus::Ok) {
        state.decoded = std::move(decoded);
        return false;
    }
    double now = state.now();
    for (const auto& field : decoded) {
        state.current[field.element->cookie - 1] = HIDValue{field.element, field.value, now};
    }
    deliverAll(decoded, now);
    uint32_t reportID = state.tree->usesReportIDs() ? report[0] : 0;
    deliverReportValues(decoded, reportID, now);
    state.decoded = std::move(decoded);
    if (state.isOpen() && state.reportCallback) {
        auto callback = state.reportCallback;
        callback(kIOReturnSuccess, reportID, report);
    }
    return true;
}

void SimHIDDevice::deliverAll(const std::vector<hid::ElementValue>& values, double now) {
    auto& state = *state_;
    if (state.queues.empty() && !state.valueCallback) return;
    // Copies: a callback may create queues or replace the callbacks. They are taken again only
    // when the listeners change, which keeps a report's delivery free of allocations.
    std::vector<std::shared_ptr<hid::ValueQueue>> queues;
    InputValueCallback callback;
    uint64_t version = state.listenersVersion - 1;
    for (const auto& field : values) {
        if (!state.isOpen()) return;
        if (version != state.listenersVersion) {
            version = state.listenersVersion;
            queues.clear();
            for (const auto& weak : state.queues) {
                if (auto queue = weak.lock()) queues.push_back(std::move(queue));
            }
            callback = state.valueCallback;
        }
        HIDValue value{field.element, field.value, now};
        for (const auto& queue : queues) queue->enqueue(value);
        if (callback) callback(kIOReturnSuccess, value);
    }
}

void SimHIDDevice::deliverReportValues(const std::vector<hid::ElementValue>& values,
                                       uint32_t reportID, double now) {
    auto& state = *state_;
    if (!state.isOpen() || !state.reportValuesCallback) return;
    // Taken out while the callback runs, in case it sends a report of its own.
    std::vector<HIDValue> reportValues = std::move(state.reportValues);
    reportValues.clear();
    for (const auto& field : values) reportValues.push_back({field.element, field.value, now});
    auto callback = state.reportValuesCallback;
    callback(kIOReturnSuccess, HIDInputReportValues{reportID, now, reportValues});
    state.reportValues = std::move(reportValues);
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
    return static_cast<int>(state_->opens.size());
}

bool SimHIDDevice::isSeized() const {
    return std::any_of(state_->opens.begin(), state_->opens.end(),
                       [](uint32_t options) { return options & kIOHIDOptionsTypeSeizeDevice; });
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
    for (auto& handle : state.scheduled) handle.cancel();
    state.scheduled.clear();
}

}  // namespace mivu::platform::sim
