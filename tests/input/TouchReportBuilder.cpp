#include "TouchReportBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/hid/ReportCodec.h"

namespace mivu::test {

using platform::HIDElement;
using platform::hid::ElementValue;
using platform::hid::ReportType;

namespace {
constexpr uint32_t kDigitizers = 0x0D;
constexpr uint32_t kGenericDesktop = 0x01;

bool is(const HIDElement& element, uint32_t page, uint32_t usage) {
    return element.usagePage == page && element.usage == usage;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "TouchReportBuilder: %s\n", what);
    std::abort();
}
}  // namespace

TouchReportBuilder::TouchReportBuilder(const platform::hid::ElementTree& tree) : tree_(tree) {
    for (const auto& report : tree.reports()) {
        if (report.type != ReportType::Input) continue;
        for (const HIDElement* element : report.elements) {
            if (!is(*element, kDigitizers, 0x51) || !element->parent) continue;
            if (std::find(slots_.begin(), slots_.end(), element->parent) == slots_.end()) {
                slots_.push_back(element->parent);
            }
        }
        if (slots_.empty()) continue;
        report_ = &report;
        reportID_ = report.reportID;
        for (const HIDElement* element : report.elements) {
            if (is(*element, kDigitizers, 0x54)) contactCount_ = element;
        }
        return;
    }
    fail("no input report with a Contact Identifier");
}

std::vector<const HIDElement*> TouchReportBuilder::fieldsOf(size_t index) const {
    std::vector<const HIDElement*> fields;
    for (const HIDElement* element : report_->elements) {
        for (const HIDElement* up = element->parent; up; up = up->parent) {
            if (up == slots_[index]) fields.push_back(element);
            if (std::find(slots_.begin(), slots_.end(), up) != slots_.end()) break;
        }
    }
    return fields;
}

const HIDElement& TouchReportBuilder::slotField(size_t index, uint32_t usagePage,
                                                uint32_t usage) const {
    for (const HIDElement* field : fieldsOf(index)) {
        if (is(*field, usagePage, usage)) return *field;
    }
    fail("slot has no such field");
}

size_t TouchReportBuilder::slotFieldCount(size_t index, uint32_t usagePage, uint32_t usage) const {
    auto fields = fieldsOf(index);
    return static_cast<size_t>(
        std::count_if(fields.begin(), fields.end(),
                      [&](const HIDElement* f) { return is(*f, usagePage, usage); }));
}

std::vector<uint8_t> TouchReportBuilder::build(const std::vector<Finger>& fingers,
                                               std::optional<int64_t> contactCount) const {
    if (fingers.size() > slots_.size()) fail("more fingers than slots");
    std::vector<ElementValue> values;
    for (size_t index = 0; index < fingers.size(); ++index) {
        const Finger& finger = fingers[index];
        // Devices repeat X or Y fields (a usage for a report count of 2): the first is the
        // position, the next the centre.
        bool xSet = false;
        bool ySet = false;
        for (const HIDElement* field : fieldsOf(index)) {
            if (is(*field, kDigitizers, 0x42)) values.push_back({field, finger.tip ? 1 : 0});
            if (is(*field, kDigitizers, 0x32)) values.push_back({field, finger.tip ? 1 : 0});
            if (is(*field, kDigitizers, 0x47)) values.push_back({field, finger.confidence ? 1 : 0});
            if (is(*field, kDigitizers, 0x51)) values.push_back({field, finger.id});
            if (is(*field, kGenericDesktop, 0x30)) {
                values.push_back({field, std::exchange(xSet, true) ? finger.centreX : finger.x});
            }
            if (is(*field, kGenericDesktop, 0x31)) {
                values.push_back({field, std::exchange(ySet, true) ? finger.centreY : finger.y});
            }
        }
    }
    if (contactCount_) {
        values.push_back(
            {contactCount_, contactCount.value_or(static_cast<int64_t>(fingers.size()))});
    }
    auto report = platform::hid::encodeReport(tree_, ReportType::Input, reportID_, values);
    if (!report) fail(report.error().c_str());
    return *report;
}

}  // namespace mivu::test
