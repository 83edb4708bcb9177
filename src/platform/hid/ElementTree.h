#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/HIDElement.h"

namespace mivu::platform::hid {

enum class ReportType { Input, Output, Feature };
// "input", "output" or "feature".
const char* reportTypeName(ReportType type);

// The elements of one report descriptor. Owns its elements; the tree is movable but not copyable
// (element pointers would dangle).
class ElementTree {
  public:
    // What the codec needs of one element of a report, packed so that decoding walks one small
    // array without branching on each field's kind.
    struct Field {
        const HIDElement* element = nullptr;
        uint64_t mask = 0;       // the bits of one field
        uint64_t signBit = 0;    // the top bit when the field is sign-extended, else 0
        uint32_t bitOffset = 0;  // after the report ID byte
        uint32_t bitSize = 0;    // of one field
        bool isConstant = false;
    };

    struct ReportLayout {
        ReportType type = ReportType::Input;
        uint32_t reportID = 0;
        uint32_t bitLength = 0;  // payload bits, without the report ID byte
        // Elements of this report, in report order (collections excluded).
        std::vector<const HIDElement*> elements;
        // One per element, same order; filled by finish().
        std::vector<Field> fields;
        // Fields that are not constant; filled by finish().
        uint32_t variableFieldCount = 0;
        // Length in bytes as sent, with the report ID byte when IDs are used.
        uint32_t byteLength(bool usesReportIDs) const {
            return (bitLength + 7) / 8 + (usesReportIDs ? 1 : 0);
        }
    };

    static constexpr uint32_t kMaxReportID = 255;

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
    // The report of this type and ID, or nullptr. Constant time: it is looked up per report.
    const ReportLayout* report(ReportType type, uint32_t reportID) const;
    // Every report, in the order the descriptor first mentions them.
    const std::vector<ReportLayout>& reports() const { return reports_; }
    // Whether `element` is one of this tree's elements (not merely an equal one).
    bool owns(const HIDElement* element) const {
        if (element == nullptr || element->cookie == 0 || element->cookie > view_.size()) {
            return false;
        }
        return view_[element->cookie - 1] == element;
    }

    // Building (used by the parser).
    // Adds an element and gives it the next cookie. The reference stays valid for the tree's life.
    HIDElement& addElement(HIDElement element);
    void setUsesReportIDs(bool uses) { usesReportIDs_ = uses; }
    // The report of this type and ID (at most kMaxReportID), registered when new. The reference is
    // valid until the next call.
    ReportLayout& reportFor(ReportType type, uint32_t reportID);
    // Links children and roots from each element's parent and fills each report's fields; call
    // once after all elements are added.
    void finish();

  private:
    static size_t indexSlot(ReportType type, uint32_t reportID);
    static void fillFields(ReportLayout& layout);

    HIDElement& mutableElement(uint32_t cookie);

    // Elements live in chunks that never grow past their reserved size, so that their addresses
    // stay put while the tree grows and when it is moved, at one allocation per chunk.
    static constexpr size_t kChunkSize = 64;
    std::vector<std::vector<HIDElement>> chunks_;
    std::vector<const HIDElement*> view_;
    std::vector<const HIDElement*> roots_;
    std::vector<ReportLayout> reports_;
    // reports_ index + 1 per (type, ID); 0 when there is no such report.
    std::array<uint16_t, 3 * (kMaxReportID + 1)> reportIndex_{};
    bool usesReportIDs_ = false;
};

}  // namespace mivu::platform::hid
