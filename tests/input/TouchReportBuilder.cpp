#include "TouchReportBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

bool TouchReportBuilder::inReport(const HIDElement& element) const {
    return std::find(report_->elements.begin(), report_->elements.end(), &element) !=
           report_->elements.end();
}

const HIDElement& TouchReportBuilder::slotField(size_t index, uint32_t usagePage,
                                                uint32_t usage) const {
    for (const HIDElement* child : slot(index).children) {
        if (is(*child, usagePage, usage) && inReport(*child)) return *child;
    }
    fail("slot has no such field");
}

std::vector<uint8_t> TouchReportBuilder::build(const std::vector<Finger>& fingers,
                                               std::optional<int64_t> contactCount) const {
    if (fingers.size() > slots_.size()) fail("more fingers than slots");
    std::vector<ElementValue> values;
    for (size_t index = 0; index < fingers.size(); ++index) {
        const Finger& finger = fingers[index];
        for (const HIDElement* child : slots_[index]->children) {
            if (!inReport(*child)) continue;
            // Devices repeat X or Y fields (a usage for a report count of 2); fill them all.
            if (is(*child, kDigitizers, 0x42)) values.push_back({child, finger.tip ? 1 : 0});
            if (is(*child, kDigitizers, 0x32)) values.push_back({child, finger.tip ? 1 : 0});
            if (is(*child, kDigitizers, 0x47)) values.push_back({child, finger.confidence ? 1 : 0});
            if (is(*child, kDigitizers, 0x51)) values.push_back({child, finger.id});
            if (is(*child, kGenericDesktop, 0x30)) values.push_back({child, finger.x});
            if (is(*child, kGenericDesktop, 0x31)) values.push_back({child, finger.y});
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
