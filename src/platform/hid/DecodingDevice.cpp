#include "platform/hid/DecodingDevice.h"

#include <algorithm>

namespace mivu::platform::hid {

namespace {

bool isWritable(const HIDElement& element) {
    return element.type == HIDElementType::Output || element.type == HIDElementType::Feature;
}

ReportType reportTypeOf(const HIDElement& element) {
    return element.type == HIDElementType::Output ? ReportType::Output : ReportType::Feature;
}

}  // namespace

DecodingDevice::DecodingDevice(std::shared_ptr<const ElementTree> tree)
    : tree_(std::move(tree)), current_(tree_->elements().size()) {}

std::vector<HIDUsagePair> DecodingDevice::usagePairs() const {
    std::vector<HIDUsagePair> pairs;
    for (const HIDElement* root : tree_->roots()) {
        if (root->isCollection() && root->collectionType == HIDCollectionType::Application) {
            pairs.push_back({root->usagePage, root->usage});
        }
    }
    return pairs;
}

std::optional<HIDPropertyValue> DecodingDevice::primaryUsageProperty(std::string_view key) const {
    auto pairs = usagePairs();
    if (pairs.empty()) return std::nullopt;
    if (key == kIOHIDPrimaryUsagePageKey) return HIDPropertyValue(int64_t{pairs.front().usagePage});
    if (key == kIOHIDPrimaryUsageKey) return HIDPropertyValue(int64_t{pairs.front().usage});
    return std::nullopt;
}

double DecodingDevice::now() const {
    auto loop = runLoop();
    return loop ? loop->now() : 0;
}

std::optional<HIDValue> DecodingDevice::getValue(const HIDElement& element) const {
    if (!isOpen() || !owns(element)) return std::nullopt;
    const auto& known = current_[element.cookie - 1];
    if (known) return known;
    return HIDValue{&element, 0, 0};
}

void DecodingDevice::registerInputValueCallback(InputValueCallback callback) {
    valueCallback_ = std::move(callback);
    ++listenersVersion_;
}

void DecodingDevice::registerInputReportCallback(InputReportCallback callback) {
    reportCallback_ = std::move(callback);
}

void DecodingDevice::registerInputReportValuesCallback(InputReportValuesCallback callback) {
    reportValuesCallback_ = std::move(callback);
}

std::shared_ptr<HIDQueue> DecodingDevice::createQueue(int depth) {
    auto queue = std::make_shared<ValueQueue>(tree_, runLoop(), depth);
    std::erase_if(queues_, [](const auto& weak) { return weak.expired(); });
    queues_.push_back(queue);
    ++listenersVersion_;
    return queue;
}

bool DecodingDevice::deliverReport(std::span<const uint8_t> report) {
    // Taken out while the report is delivered, in case a callback delivers one of its own.
    std::vector<ElementValue> decoded = std::move(decoded_);
    decoded.clear();
    if (decodeReport(*tree_, ReportType::Input, report, decoded) != DecodeStatus::Ok) {
        decoded_ = std::move(decoded);
        return false;
    }
    double time = now();
    reportDecoded();
    for (const auto& field : decoded) {
        current_[field.element->cookie - 1] = HIDValue{field.element, field.value, time};
    }
    deliverValues(decoded, time);
    uint32_t reportID = tree_->usesReportIDs() ? report[0] : 0;
    deliverReportValues(decoded, reportID, time);
    decoded_ = std::move(decoded);
    if (isOpen() && reportCallback_) {
        auto callback = reportCallback_;
        callback(kIOReturnSuccess, reportID, report);
    }
    return true;
}

void DecodingDevice::deliverValues(const std::vector<ElementValue>& values, double time) {
    if (queues_.empty() && !valueCallback_) return;
    // Copies: a callback may create queues or replace the callbacks. They are taken again only
    // when the listeners change, which keeps a report's delivery free of allocations.
    std::vector<std::shared_ptr<ValueQueue>> queues;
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
        HIDValue value{field.element, field.value, time};
        for (const auto& queue : queues) queue->enqueue(value);
        if (callback) callback(kIOReturnSuccess, value);
    }
}

void DecodingDevice::deliverReportValues(const std::vector<ElementValue>& values, uint32_t reportID,
                                         double time) {
    if (!isOpen() || !reportValuesCallback_) return;
    // Taken out while the callback runs, in case it delivers a report of its own.
    std::vector<HIDValue> reportValues = std::move(reportValues_);
    reportValues.clear();
    for (const auto& field : values) reportValues.push_back({field.element, field.value, time});
    auto callback = reportValuesCallback_;
    callback(kIOReturnSuccess, HIDInputReportValues{reportID, time, reportValues});
    reportValues_ = std::move(reportValues);
}

IOReturn DecodingDevice::buildWrite(const HIDElement& element, int64_t value,
                                    std::vector<uint8_t>& report) const {
    if (!owns(element) || !isWritable(element)) return kIOReturnBadArgument;
    ReportType type = reportTypeOf(element);
    const auto* layout = tree_->report(type, element.reportID);
    if (!layout) return kIOReturnBadArgument;
    std::vector<ElementValue> fields;
    for (const HIDElement* field : layout->elements) {
        if (field == &element) {
            fields.push_back({field, value});
        } else if (!field->isConstant()) {
            const auto& known = current_[field->cookie - 1];
            fields.push_back({field, known ? known->integerValue : 0});
        }
    }
    auto encoded = encodeReport(*tree_, type, element.reportID, fields);
    if (!encoded) return kIOReturnError;
    report = std::move(*encoded);
    return kIOReturnSuccess;
}

void DecodingDevice::setCurrentValue(const HIDElement& element, int64_t value) {
    current_[element.cookie - 1] = HIDValue{&element, value, now()};
}

}  // namespace mivu::platform::hid
