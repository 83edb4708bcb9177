#include "ReportSynth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "platform/HIDUsages.h"
#include "platform/hid/ReportCodec.h"

namespace mivu::synth {

namespace {

using platform::HIDElement;
using platform::hid::ElementValue;
using platform::hid::Result;

using namespace platform::hid_usage;

bool is(const HIDElement* element, uint32_t page, uint32_t usage) {
    return element->usagePage == page && element->usage == usage;
}

bool isContactCollection(const HIDElement* element) {
    if (!element->isCollection()) return false;
    return std::any_of(
        element->children.begin(), element->children.end(), [](const HIDElement* child) {
            return child->isInput() && is(child, kUsagePageDigitizers, kUsageContactIdentifier);
        });
}

// The fields of a contact collection in report order, those of nested collections included,
// except those of another contact's collection.
void collectFields(const HIDElement& collection, std::vector<const HIDElement*>& fields) {
    for (const auto* child : collection.children) {
        if (!child->isCollection()) {
            if (child->isInput()) fields.push_back(child);
        } else if (!isContactCollection(child)) {
            collectFields(*child, fields);
        }
    }
}

// The centre of the contact's area, a little towards the middle of the surface from the touch
// point.
double centreOf(double position) {
    constexpr double kOffset = 0.05;
    return position < 0.5 ? position + kOffset : position - kOffset;
}

// Firmware often declares a Contact Identifier range narrower than the IDs it sends (0..1 on
// ten-finger panels), so only the field's bits bound an ID: one wider would be cut and reach the
// decoder as another contact.
bool fitsIdentifier(const HIDElement* identifier, int64_t id) {
    if (!identifier || identifier->reportSize == 0 || identifier->reportSize >= 63) return true;
    auto span = int64_t{1} << identifier->reportSize;
    if (identifier->isSigned()) return id >= -span / 2 && id < span / 2;
    return id >= 0 && id < span;
}

int64_t scaled(const HIDElement* element, double fraction) {
    double span = static_cast<double>(element->logicalMax - element->logicalMin);
    return element->logicalMin + static_cast<int64_t>(std::lround(fraction * span));
}

}  // namespace

Result<ReportSynth> ReportSynth::create(const platform::hid::ElementTree& tree) {
    std::map<uint32_t, std::vector<const HIDElement*>> collectionsByReport;
    for (const auto* element : tree.elements()) {
        if (!isContactCollection(element)) continue;
        for (const auto* child : element->children) {
            if (child->isInput() && is(child, kUsagePageDigitizers, kUsageContactIdentifier)) {
                collectionsByReport[child->reportID].push_back(element);
                break;
            }
        }
    }
    if (collectionsByReport.empty()) {
        return Result<ReportSynth>::failure("the descriptor has no contact collections");
    }
    auto touchReport = std::max_element(
        collectionsByReport.begin(), collectionsByReport.end(),
        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });

    ReportSynth synth(tree);
    synth.reportID_ = touchReport->first;
    for (const auto* collection : touchReport->second)
        synth.slots_.push_back(contactOf(*collection));
    const auto* layout = tree.report(platform::hid::ReportType::Input, synth.reportID_);
    for (const auto* element : layout->elements) {
        if (is(element, kUsagePageDigitizers, kUsageContactCount)) synth.contactCount_ = element;
        if (is(element, kUsagePageDigitizers, kUsageScanTime)) synth.scanTime_ = element;
    }
    return synth;
}

ReportSynth::Contact ReportSynth::contactOf(const HIDElement& collection) {
    std::vector<const HIDElement*> fields;
    collectFields(collection, fields);
    Contact slot;
    for (const auto* field : fields) {
        if (is(field, kUsagePageDigitizers, kUsageTipSwitch)) slot.tipSwitch = field;
        if (is(field, kUsagePageDigitizers, kUsageInRange)) slot.inRange = field;
        if (is(field, kUsagePageDigitizers, kUsageConfidence)) slot.confidence = field;
        if (is(field, kUsagePageDigitizers, kUsageContactIdentifier)) slot.identifier = field;
        if (is(field, kUsagePageGenericDesktop, kUsageX)) {
            if (!slot.x) {
                slot.x = field;
            } else if (!slot.centreX) {
                slot.centreX = field;
            }
        }
        if (is(field, kUsagePageGenericDesktop, kUsageY)) {
            if (!slot.y) {
                slot.y = field;
            } else if (!slot.centreY) {
                slot.centreY = field;
            }
        }
    }
    return slot;
}

void ReportSynth::addContactValues(const Contact& slot, int64_t id, const ContactState& state,
                                   std::vector<ElementValue>& values) const {
    auto set = [&values](const HIDElement* element, int64_t value) {
        if (element) values.push_back({element, value});
    };
    set(slot.tipSwitch, state.onSurface ? 1 : 0);
    set(slot.inRange, state.onSurface ? 1 : 0);
    set(slot.confidence, 1);
    set(slot.identifier, id);
    if (slot.x) set(slot.x, scaled(slot.x, state.x));
    if (slot.y) set(slot.y, scaled(slot.y, state.y));
    if (slot.centreX) set(slot.centreX, scaled(slot.centreX, centreOf(state.x)));
    if (slot.centreY) set(slot.centreY, scaled(slot.centreY, centreOf(state.y)));
}

Result<std::vector<platform::hid::RecordedReport>> ReportSynth::reportsFor(
    const Frame& frame) const {
    using Reports = std::vector<platform::hid::RecordedReport>;
    std::vector<std::pair<int64_t, ContactState>> contacts(frame.contacts.begin(),
                                                           frame.contacts.end());
    size_t perReport = contactCount_ ? slots_.size() : 1;
    size_t reportCount = std::max<size_t>(1, (contacts.size() + perReport - 1) / perReport);
    Reports reports;
    for (size_t r = 0; r < reportCount; ++r) {
        std::vector<ElementValue> values;
        if (contactCount_) {
            values.push_back({contactCount_, r == 0 ? static_cast<int64_t>(contacts.size()) : 0});
        }
        if (scanTime_) {
            // Scan time counts in units of 100 microseconds and wraps at its logical maximum.
            auto ticks = static_cast<int64_t>(std::llround(frame.time * 10000));
            int64_t span = scanTime_->logicalMax - scanTime_->logicalMin + 1;
            values.push_back({scanTime_, span > 0 ? scanTime_->logicalMin + ticks % span : 0});
        }
        for (size_t i = 0; i < perReport && r * perReport + i < contacts.size(); ++i) {
            const auto& [id, state] = contacts[r * perReport + i];
            if (!fitsIdentifier(slots_[i].identifier, id)) {
                return Result<Reports>::failure("contact ID " + std::to_string(id) +
                                                " does not fit the " +
                                                std::to_string(slots_[i].identifier->reportSize) +
                                                "-bit Contact Identifier field");
            }
            addContactValues(slots_[i], id, state, values);
        }
        auto bytes = platform::hid::encodeReport(*tree_, platform::hid::ReportType::Input,
                                                 reportID_, values);
        if (!bytes) return Result<Reports>::failure(bytes.error());
        reports.push_back({frame.time, std::move(*bytes)});
    }
    return reports;
}

}  // namespace mivu::synth
