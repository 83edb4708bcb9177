#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/HIDElement.h"
#include "platform/hid/ElementTree.h"

namespace mivu::test {

struct Finger {
    int64_t id = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool tip = true;
    bool confidence = true;
    // What a repeated X or Y (the contact's centre, after its position) says; 0 when not given, as
    // Elan firmware sends.
    int64_t centreX = 0;
    int64_t centreY = 0;
};

// Builds the multi-touch input reports of a real descriptor: the first input report whose fields
// include a Contact Identifier, with one finger per contact slot (the collections that hold those
// identifiers), in report order.
class TouchReportBuilder {
  public:
    explicit TouchReportBuilder(const platform::hid::ElementTree& tree);

    uint32_t reportID() const { return reportID_; }
    size_t slotCount() const { return slots_.size(); }
    bool hasContactCount() const { return contactCount_ != nullptr; }
    const platform::HIDElement& slot(size_t index) const { return *slots_.at(index); }
    // The first input field of the slot with that usage, at any depth below it; aborts the test
    // program when none.
    const platform::HIDElement& slotField(size_t index, uint32_t usagePage, uint32_t usage) const;
    // How many input fields of the slot have that usage.
    size_t slotFieldCount(size_t index, uint32_t usagePage, uint32_t usage) const;

    // Fingers fill the first slots, the others stay all zero. The Contact Count field, when the
    // report has one, says `contactCount`, or the number of fingers when that is absent.
    std::vector<uint8_t> build(const std::vector<Finger>& fingers,
                               std::optional<int64_t> contactCount = std::nullopt) const;

  private:
    // The slot's input fields of this report in report order, nested collections included.
    std::vector<const platform::HIDElement*> fieldsOf(size_t index) const;

    const platform::hid::ElementTree& tree_;
    const platform::hid::ElementTree::ReportLayout* report_ = nullptr;
    uint32_t reportID_ = 0;
    std::vector<const platform::HIDElement*> slots_;
    const platform::HIDElement* contactCount_ = nullptr;
};

}  // namespace mivu::test
