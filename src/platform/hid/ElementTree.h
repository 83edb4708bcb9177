#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/HIDElement.h"

namespace mivu::platform::hid {

enum class ReportType { Input, Output, Feature };

// The elements of one report descriptor. Owns its elements; the tree is movable but not copyable
// (element pointers would dangle).
class ElementTree {
public:
    struct ReportLayout {
        ReportType type = ReportType::Input;
        uint32_t reportID = 0;
        uint32_t bitLength = 0;  // payload bits, without the report ID byte
        // Elements of this report, in report order (collections excluded).
        std::vector<const HIDElement*> elements;
        // Length in bytes as sent, with the report ID byte when IDs are used.
        uint32_t byteLength(bool usesReportIDs) const {
            return (bitLength + 7) / 8 + (usesReportIDs ? 1 : 0);
        }
    };

    ElementTree() = default;
    ElementTree(ElementTree&&) = default;
    ElementTree& operator=(ElementTree&&) = default;
    ElementTree(const ElementTree&) = delete;
    ElementTree& operator=(const ElementTree&) = delete;

    // Every element in cookie order; elements()[i]->cookie == i + 1.
    const std::vector<const HIDElement*>& elements() const { return view_; }
    // Top-level elements (no parent), in descriptor order.
    const std::vector<const HIDElement*>& roots() const { return roots_; }
    bool usesReportIDs() const { return usesReportIDs_; }
    // The report of this type and ID, or nullptr.
    const ReportLayout* report(ReportType type, uint32_t reportID) const;
    const std::vector<ReportLayout>& reports() const { return reports_; }

    // Building (used by the parser).
    HIDElement& addElement(HIDElement element);
    void setUsesReportIDs(bool uses) { usesReportIDs_ = uses; }
    ReportLayout& reportFor(ReportType type, uint32_t reportID);
    // Links children and roots from each element's parent; call once after all elements are added.
    void finish();

private:
    std::vector<std::unique_ptr<HIDElement>> owned_;
    std::vector<const HIDElement*> view_;
    std::vector<const HIDElement*> roots_;
    std::vector<ReportLayout> reports_;
    bool usesReportIDs_ = false;
};

}  // namespace mivu::platform::hid
