#include "platform/hid/ElementTree.h"

#include <stdexcept>

namespace mivu::platform::hid {

size_t ElementTree::indexSlot(ReportType type, uint32_t reportID) {
    return static_cast<size_t>(type) * (kMaxReportID + 1) + reportID;
}

const ElementTree::ReportLayout* ElementTree::report(ReportType type, uint32_t reportID) const {
    if (reportID > kMaxReportID) return nullptr;
    const uint16_t slot = reportIndex_[indexSlot(type, reportID)];
    return slot == 0 ? nullptr : &reports_[slot - 1];
}

bool ElementTree::owns(const HIDElement* element) const {
    if (element == nullptr || element->cookie == 0 || element->cookie > view_.size()) return false;
    return view_[element->cookie - 1] == element;
}

HIDElement& ElementTree::addElement(HIDElement element) {
    element.cookie = static_cast<uint32_t>(owned_.size() + 1);
    element.children.clear();
    HIDElement& added = owned_.emplace_back(std::move(element));
    view_.push_back(&added);
    return added;
}

ElementTree::ReportLayout& ElementTree::reportFor(ReportType type, uint32_t reportID) {
    if (reportID > kMaxReportID) throw std::out_of_range("report ID above 255");
    uint16_t& slot = reportIndex_[indexSlot(type, reportID)];
    if (slot == 0) {
        ReportLayout layout;
        layout.type = type;
        layout.reportID = reportID;
        reports_.push_back(std::move(layout));
        slot = static_cast<uint16_t>(reports_.size());
    }
    return reports_[slot - 1];
}

void ElementTree::finish() {
    roots_.clear();
    for (HIDElement& element : owned_) element.children.clear();
    for (HIDElement& element : owned_) {
        if (element.parent == nullptr) {
            roots_.push_back(&element);
        } else {
            owned_[element.parent->cookie - 1].children.push_back(&element);
        }
    }
    for (ReportLayout& layout : reports_) {
        layout.fields.clear();
        layout.fields.reserve(layout.elements.size());
        for (const HIDElement* element : layout.elements) {
            layout.fields.push_back({element, element->bitOffset, element->reportSize,
                                     element->reportCount, element->isSigned(),
                                     element->isConstant()});
        }
    }
}

}  // namespace mivu::platform::hid
