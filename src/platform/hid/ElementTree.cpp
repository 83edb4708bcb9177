/*
 * Stores the elements of a descriptor at stable addresses and indexes its reports by type and ID.
 * While building, addElement() hands out cookies and reportFor() registers layouts; finish() then
 * derives children, roots and decoding fields from what was added. Cookies, the flat view and the
 * chunks share one numbering, which is why elements are only ever appended.
 */
#include "platform/hid/ElementTree.h"

#include <stdexcept>

namespace mivu::platform::hid {

const char* reportTypeName(ReportType type) {
    switch (type) {
        case ReportType::Input:
            return "input";
        case ReportType::Output:
            return "output";
        case ReportType::Feature:
            return "feature";
    }
    return "unknown";
}

// Each type takes a block of 256 slots, so Feature (2) with ID 5 lands on 2 * 256 + 5 = 517.
size_t ElementTree::indexSlot(ReportType type, uint32_t reportID) {
    return static_cast<size_t>(type) * (kMaxReportID + 1) + reportID;
}

const ElementTree::ReportLayout* ElementTree::report(ReportType type, uint32_t reportID) const {
    // Without this check, Input ID 256 would alias the slot of Output ID 0.
    if (reportID > kMaxReportID) return nullptr;
    const uint16_t slot = reportIndex_[indexSlot(type, reportID)];
    return slot == 0 ? nullptr : &reports_[slot - 1];
}

HIDElement& ElementTree::addElement(HIDElement element) {
    // A full chunk is left alone and a new one started, because growing it would reallocate and
    // invalidate the pointers in view_.
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
        chunks_.emplace_back().reserve(kChunkSize);
    }
    element.cookie = static_cast<uint32_t>(view_.size() + 1);
    element.children.clear();
    HIDElement& added = chunks_.back().emplace_back(std::move(element));
    view_.push_back(&added);
    return added;
}

// The cookie must be one given out by addElement(); 65, for example, is chunk 1, index 0.
HIDElement& ElementTree::mutableElement(uint32_t cookie) {
    return chunks_[(cookie - 1) / kChunkSize][(cookie - 1) % kChunkSize];
}

ElementTree::ReportLayout& ElementTree::reportFor(ReportType type, uint32_t reportID) {
    if (reportID > kMaxReportID) throw std::out_of_range("report ID above 255");
    uint16_t& slot = reportIndex_[indexSlot(type, reportID)];
    if (slot == 0) {
        ReportLayout layout;
        layout.type = type;
        layout.reportID = reportID;
        reports_.push_back(std::move(layout));
        // Stored after the push, so the size is the new index plus one and 0 stays free to mean
        // absent.
        slot = static_cast<uint16_t>(reports_.size());
    }
    return reports_[slot - 1];
}

void ElementTree::fillFields(ReportLayout& layout) {
    layout.fields.clear();
    layout.fields.reserve(layout.elements.size());
    layout.variableFieldCount = 0;
    for (const HIDElement* element : layout.elements) {
        Field field;
        field.element = element;
        field.bitOffset = element->bitOffset;
        field.bitSize = element->reportSize;
        // Shifting a 64-bit value by 64 is undefined, hence the separate case; 8 bits give 0xFF.
        field.mask = field.bitSize >= 64 ? ~0ull : (1ull << field.bitSize) - 1;
        if (element->isSigned() && field.bitSize > 0) field.signBit = 1ull << (field.bitSize - 1);
        field.isConstant = element->isConstant();
        layout.variableFieldCount += field.isConstant ? 0 : 1;
        layout.fields.push_back(field);
    }
}

void ElementTree::finish() {
    roots_.clear();
    // Indexed by cookie, so entry 0 stays unused. Counting first lets each child list be reserved
    // at its exact size.
    std::vector<uint32_t> childCounts(view_.size() + 1, 0);
    for (const HIDElement* element : view_) {
        if (element->parent != nullptr) ++childCounts[element->parent->cookie];
    }
    for (const HIDElement* element : view_) {
        HIDElement& owned = mutableElement(element->cookie);
        owned.children.clear();
        owned.children.reserve(childCounts[element->cookie]);
    }
    // Walking in cookie order keeps roots and siblings in the order they were added.
    for (const HIDElement* element : view_) {
        if (element->parent == nullptr) {
            roots_.push_back(element);
        } else {
            mutableElement(element->parent->cookie).children.push_back(element);
        }
    }
    for (ReportLayout& layout : reports_) fillFields(layout);
}

}  // namespace mivu::platform::hid
