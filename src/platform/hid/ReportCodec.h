#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid/ElementTree.h"
#include "platform/hid/Result.h"

namespace mivu::platform::hid {

struct ElementValue {
    const HIDElement* element = nullptr;
    int64_t value = 0;
    bool operator==(const ElementValue&) const = default;
};

enum class DecodeStatus {
    Ok,
    Empty,            // no bytes
    UnknownReportID,  // no report of this type carries that ID
    TooShort,         // fewer bytes than the report declares
};
const char* describe(DecodeStatus status);

// Decodes one report (with its report ID byte first when the descriptor uses IDs) into the values
// of its elements, appended to `out` in report order; constant elements are skipped unless
// `includeConstant` is set. Fields are sign-extended when the element's logical minimum is
// negative. Bytes beyond the declared length are ignored, as the Linux HID core does. On any status
// other than Ok nothing is appended. An element holding several fields (padding) decodes as its
// first field. Decoding allocates nothing when `out` has room for the values.
DecodeStatus decodeReport(const ElementTree& tree, ReportType type, std::span<const uint8_t> report,
                          std::vector<ElementValue>& out, bool includeConstant = false);

// Builds the report `reportID` of `type`, with its report ID byte first when the descriptor uses
// IDs: every field starts at 0 and takes the value given for its element (the last one when an
// element is given twice; every field of an element holding several), truncated to the field's
// size. Values for elements of other reports or of another tree are a failure.
Result<std::vector<uint8_t>> encodeReport(const ElementTree& tree, ReportType type,
                                          uint32_t reportID, std::span<const ElementValue> values);

}  // namespace mivu::platform::hid
