#pragma once

#include <cstdint>
#include <vector>

namespace mivu::platform {

// IOKit element types.
enum class HIDElementType : uint32_t {
    InputMisc = 1,
    InputButton = 2,
    InputAxis = 3,
    InputScanCodes = 4,
    Output = 129,
    Feature = 257,
    Collection = 513,
};

// IOKit (and HID) collection types.
enum class HIDCollectionType : uint32_t {
    Physical = 0,
    Application = 1,
    Logical = 2,
    Report = 3,
    NamedArray = 4,
    UsageSwitch = 5,
    UsageModifier = 6,
};

// Bits of a main item's data (HID 1.11, 6.2.2.5).
namespace hid_flags {
inline constexpr uint32_t kConstant = 1u << 0;
inline constexpr uint32_t kVariable = 1u << 1;
inline constexpr uint32_t kRelative = 1u << 2;
inline constexpr uint32_t kWrap = 1u << 3;
inline constexpr uint32_t kNonLinear = 1u << 4;
inline constexpr uint32_t kNoPreferred = 1u << 5;
inline constexpr uint32_t kNullState = 1u << 6;
inline constexpr uint32_t kVolatile = 1u << 7;
inline constexpr uint32_t kBufferedBytes = 1u << 8;
}  // namespace hid_flags

// One element of an interface's element tree, as IOKit presents it.
//
// A collection item yields one Collection element. A variable main item with report count N yields
// N elements, one per field, each with reportCount 1 and the usage that HID assigns to that field
// (the last usage repeats when there are fewer usages than fields). An array main item yields one
// element per array slot (reportCount 1 each); its value is the raw selector and its usage the
// first usage of the item (0 when none). A constant item without usages (padding) yields one
// element holding all its fields (reportCount N, usage page and usage 0).
//
// The type of an input element: button (2) when the field is an array selector, one bit wide or
// on the Button page; axis (3) when it is a wider variable field for Generic Desktop X..Wheel
// (0x30..0x38) or any relative field; misc (1) otherwise, padding included. Output elements are
// 129, feature elements 257, collections 513; a collection's usage is its first usage.
//
// Ranges as the Linux HID core reads them: a maximum is unsigned unless its minimum is negative
// (`15 00 25 ff` is 0..255). When both physical extents are 0 they are the logical ones. The unit
// exponent is decoded from its 4-bit two's-complement form (0x0e is -2).
//
// Cookies number the elements from 1 in descriptor order. Elements are owned by their tree; the
// pointers stay valid as long as the tree does.
struct HIDElement {
    uint32_t cookie = 0;
    HIDElementType type = HIDElementType::InputMisc;
    HIDCollectionType collectionType = HIDCollectionType::Physical;  // collections only
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    uint32_t reportID = 0;     // 0 when the descriptor uses no report IDs
    uint32_t reportSize = 0;   // bits per field
    uint32_t reportCount = 0;  // fields held by this element
    uint32_t bitOffset = 0;    // first bit of the element in its report, after the report ID byte
    uint32_t flags = 0;        // main item data bits (hid_flags)
    int64_t logicalMin = 0;
    int64_t logicalMax = 0;
    int64_t physicalMin = 0;
    int64_t physicalMax = 0;
    uint32_t unit = 0;
    int32_t unitExponent = 0;
    const HIDElement* parent = nullptr;
    std::vector<const HIDElement*> children;

    bool isCollection() const { return type == HIDElementType::Collection; }
    bool isInput() const {
        return type == HIDElementType::InputMisc || type == HIDElementType::InputButton ||
               type == HIDElementType::InputAxis || type == HIDElementType::InputScanCodes;
    }
    bool isConstant() const { return (flags & hid_flags::kConstant) != 0; }
    bool isArray() const { return !isCollection() && (flags & hid_flags::kVariable) == 0; }
    bool isRelative() const { return (flags & hid_flags::kRelative) != 0; }
    // Fields are sign-extended when the logical range reaches below zero.
    bool isSigned() const { return logicalMin < 0; }
};

}  // namespace mivu::platform
