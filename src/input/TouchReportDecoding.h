#pragma once

#include <cstdint>

#include "input/HIDTouchscreenManager.h"
#include "platform/HID.h"
#include "platform/HIDElement.h"

namespace mivu {

// Digitizers and Generic Desktop usages the decoder understands.
inline constexpr uint32_t kUsagePageGenericDesktop = 0x01;
inline constexpr uint32_t kUsagePageDigitizers = 0x0D;
inline constexpr uint32_t kUsageX = 0x30;
inline constexpr uint32_t kUsageY = 0x31;
inline constexpr uint32_t kUsageTipSwitch = 0x42;
inline constexpr uint32_t kUsageConfidence = 0x47;
inline constexpr uint32_t kUsageContactIdentifier = 0x51;
inline constexpr uint32_t kUsageContactCount = 0x54;
inline constexpr uint32_t kUsageScanTime = 0x56;

// Marks an element without a stored value.
inline constexpr int64_t kNoValue = ElementValueTable::kNoValue;

// Whether one of the element's direct children is a Contact Identifier.
bool HoldsContactIdentifier(const platform::HIDElement& element);
// A collection that holds one finger: any logical collection with a Contact Identifier, and a
// physical one with a Contact Identifier, as many single-touch controllers describe their finger.
bool IsContactCollection(const platform::HIDElement& element);

// Reads the report layout, starting from the collection that holds the contact collections of the
// report `element` belongs to.
void IdentifyElements(DeviceState& state, const platform::HIDElement& element, bool verbose);
uint32_t StorageKeyForElement(const platform::HIDElement& element);
// The latest stored value, or kNoValue when the element is absent or never reported.
int64_t ValueOfElement(const DeviceState& state, const platform::HIDElement* element);
void StoreInputValue(DeviceState& state, const platform::HIDValue& value);
void DispatchTouchDataForCollection(const DeviceState& state,
                                    const platform::HIDElement& collection);
void DispatchTouches(DeviceState& state);

}  // namespace mivu
