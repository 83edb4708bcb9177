#pragma once

#include <cstdint>

#include "input/HIDTouchscreenManager.h"
#include "platform/HID.h"
#include "platform/HIDElement.h"
#include "platform/HIDUsages.h"

namespace mivu {

using namespace platform::hid_usage;

// Marks an element without a stored value.
inline constexpr int64_t kNoValue = ElementValueTable::kNoValue;

// Whether one of the element's direct children is a Contact Identifier.
bool HoldsContactIdentifier(const platform::HIDElement& element);
// A collection that holds one finger: any logical collection with a Contact Identifier, and a
// physical one with a Contact Identifier, as many single-touch controllers describe their finger.
bool IsContactCollection(const platform::HIDElement& element);
// Whether the element lies in a Touch Screen application collection that holds contact
// collections: the report layout is read from the first such value, since an interface may send a
// mouse or pen report before its first touch report.
bool BelongsToTouchReport(const platform::HIDElement& element);

// Reads the report layout, starting from the collection that holds the contact collections of the
// report `element` belongs to.
void IdentifyElements(DeviceState& state, const platform::HIDElement& element, bool verbose);
inline uint32_t StorageKeyForElement(const platform::HIDElement& element) {
    return element.cookie;
}
// The latest stored value, or kNoValue when the element is absent or never reported.
int64_t ValueOfElement(const DeviceState& state, const platform::HIDElement* element);
// A Contact Count opens a frame, or continues a frame split over several reports.
void NoteContactCount(DeviceState& state, int64_t count);
// Inline: every value of every report passes here.
inline void StoreInputValue(DeviceState& state, const platform::HIDValue& value) {
    if (!value.element) return;
    state.values.store(StorageKeyForElement(*value.element), value.integerValue);
    if (value.element->usagePage == kUsagePageDigitizers &&
        value.element->usage == kUsageContactCount) {
        NoteContactCount(state, value.integerValue);
    }
}
// The fields a contact is decoded from, in report order: every Tip Switch, Confidence and Contact
// Identifier at any depth below the collection (but not inside another contact collection), and
// the first X and the first Y, which are the position.
std::vector<ContactField> ContactFieldsOf(const platform::HIDElement& collection);
void DispatchTouchDataForCollection(const DeviceState& state,
                                    const platform::HIDElement& collection);
void DispatchTouches(DeviceState& state);

}  // namespace mivu
