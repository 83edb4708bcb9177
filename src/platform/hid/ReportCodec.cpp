/*
 * Translates between the raw bytes of a report and the values of single elements, using the
 * layouts an ElementTree has worked out. Decoding finds the layout, checks the length once and
 * then reads each field without further bounds checks. Encoding starts from a zeroed buffer and
 * writes the given values into it bit by bit. Both directions count bits from the lowest bit of
 * the first payload byte, where the payload excludes the report ID byte if the tree uses IDs.
 */
#include "platform/hid/ReportCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace mivu::platform::hid {

namespace {

using Field = ElementTree::Field;

uint64_t lowBits(uint32_t count) {
    // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart.
    return count >= 64 ? ~0ull : (1ull << count) - 1;
}

// Gathers the field in pieces that each end at a byte boundary, lowest bits first. For 8 bits at
// offset 4 in the bytes AB CD, it takes A from the first byte, then D from the second, giving
// 0xDA. It does not depend on the byte order of the machine.
uint64_t readBitsBytewise(const uint8_t* payload, uint32_t offset, uint32_t bits) {
    uint64_t value = 0;
    uint32_t done = 0;
    while (done < bits) {
        const uint32_t position = offset + done;
        const uint32_t shift = position & 7;
        const uint32_t take = std::min(8 - shift, bits - done);
        const uint64_t chunk = (payload[position >> 3] >> shift) & lowBits(take);
        value |= chunk << done;
        done += take;
    }
    return value;
}

// The caller guarantees the field lies within `size` bytes. One unaligned 8-byte load covers any
// field of up to 57 bits; a wider one at an odd bit takes one more byte. Near the end of the
// report the load is taken from the last eight bytes instead, which hold the whole field then.
uint64_t readField(const uint8_t* payload, size_t size, const Field& field) {
    if constexpr (std::endian::native == std::endian::little) {
        const size_t byte = field.bitOffset >> 3;
        const uint32_t shift = field.bitOffset & 7;
        uint64_t word = 0;
        if (byte + 8 <= size) {
            std::memcpy(&word, payload + byte, sizeof word);
            word >>= shift;
            // This can hold only when shift is above 0, since a field has at most 64 bits, so the
            // shift by 64 - shift stays below 64.
            if (shift + field.bitSize > 64) {
                word |= static_cast<uint64_t>(payload[byte + 8]) << (64 - shift);
            }
            return word & field.mask;
        }
        if (size >= 8) {
            std::memcpy(&word, payload + size - 8, sizeof word);
            // The word starts at byte size - 8, so the field lies byte + 8 - size bytes into it.
            // With 10 bytes and a field at bit 36 (byte 4, shift 4), the word starts at byte 2 and
            // is shifted by 2 * 8 + 4 = 20.
            return (word >> ((byte + 8 - size) * 8 + shift)) & field.mask;
        }
    }
    return readBitsBytewise(payload, field.bitOffset, field.bitSize);
}

// Sign extension without a branch: signBit is 0 for unsigned fields.
int64_t valueOf(const Field& field, uint64_t raw) {
    // With signBit 0x80, raw 0xFF becomes 0x7F and then 0x7F - 0x80 = -1, while 0x7F becomes 0xFF
    // - 0x80 = 127. The arithmetic is unsigned, so the wrap is well defined.
    return static_cast<int64_t>((raw ^ field.signBit) - field.signBit);
}

// The counterpart of readBitsBytewise(). Bits of `value` above the width are dropped, so 300 in an
// 8-bit field is stored as 44, and a negative value keeps its low two's complement bits.
void writeBits(uint8_t* payload, uint32_t offset, uint32_t bits, uint64_t value) {
    uint32_t done = 0;
    while (done < bits) {
        const uint32_t position = offset + done;
        const uint32_t shift = position & 7;
        const uint32_t take = std::min(8 - shift, bits - done);
        const auto mask = static_cast<uint8_t>(lowBits(take) << shift);
        const auto chunk = static_cast<uint8_t>((value >> done) << shift);
        uint8_t& target = payload[position >> 3];
        // Clearing under the mask first lets a later value replace an earlier one and leaves
        // neighbouring fields in the same byte alone.
        target = static_cast<uint8_t>((target & ~mask) | (chunk & mask));
        done += take;
    }
}

bool belongsTo(const HIDElement& element, ReportType type, uint32_t reportID) {
    if (element.isCollection() || element.reportID != reportID) return false;
    switch (type) {
        case ReportType::Input:
            return element.isInput();
        case ReportType::Output:
            return element.type == HIDElementType::Output;
        case ReportType::Feature:
            return element.type == HIDElementType::Feature;
    }
    return false;
}

std::string reportName(ReportType type, uint32_t reportID) {
    return std::string(reportTypeName(type)) + " report " + std::to_string(reportID);
}

}  // namespace

const char* describe(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::Ok:
            return "ok";
        case DecodeStatus::Empty:
            return "empty report";
        case DecodeStatus::UnknownReportID:
            return "unknown report ID";
        case DecodeStatus::TooShort:
            return "report shorter than its declared length";
    }
    return "unknown status";
}

// Appends to `out` without clearing it. The checks all come before the first push_back, so a
// status other than Ok leaves `out` as it was.
DecodeStatus decodeReport(const ElementTree& tree, ReportType type, std::span<const uint8_t> report,
                          std::vector<ElementValue>& out, bool includeConstant) {
    if (report.empty()) return DecodeStatus::Empty;
    uint32_t reportID = 0;
    std::span<const uint8_t> payload = report;
    if (tree.usesReportIDs()) {
        reportID = report[0];
        payload = report.subspan(1);
    }
    const ElementTree::ReportLayout* layout = tree.report(type, reportID);
    if (layout == nullptr) return DecodeStatus::UnknownReportID;
    // Rounds up to whole bytes, so 17 bits need 3. The cast comes before the addition so that a
    // bit length near the 32-bit limit does not wrap where size_t is wider. A longer report is
    // accepted and its extra bytes are ignored.
    if (payload.size() < (static_cast<size_t>(layout->bitLength) + 7) / 8) {
        return DecodeStatus::TooShort;
    }
    for (const Field& field : layout->fields) {
        if (field.isConstant && !includeConstant) continue;
        const uint64_t raw = readField(payload.data(), payload.size(), field);
        out.push_back({field.element, valueOf(field, raw)});
    }
    return DecodeStatus::Ok;
}

Result<std::vector<uint8_t>> encodeReport(const ElementTree& tree, ReportType type,
                                          uint32_t reportID, std::span<const ElementValue> values) {
    using Failure = Result<std::vector<uint8_t>>;
    const ElementTree::ReportLayout* layout = tree.report(type, reportID);
    if (layout == nullptr) return Failure::failure("no " + reportName(type, reportID));

    // Fields that get no value stay zero in the result.
    std::vector<uint8_t> bytes(layout->byteLength(tree.usesReportIDs()), 0);
    uint8_t* payload = bytes.data();
    if (tree.usesReportIDs()) {
        bytes[0] = static_cast<uint8_t>(reportID);
        ++payload;
    }
    for (const ElementValue& value : values) {
        // Ownership is checked before the pointer is dereferenced, so an element of another tree
        // is only compared, not read.
        if (!tree.owns(value.element)) {
            return Failure::failure("a value for an element that is not in this tree");
        }
        const HIDElement& element = *value.element;
        if (!belongsTo(element, type, reportID)) {
            return Failure::failure("element " + std::to_string(element.cookie) + " is not in " +
                                    reportName(type, reportID));
        }
        // An element with a report count above 1 gets the same value in each slot: 3 slots of 8
        // bits from bit 8 are written at bits 8, 16 and 24.
        for (uint32_t i = 0; i < element.reportCount; ++i) {
            writeBits(payload, element.bitOffset + i * element.reportSize, element.reportSize,
                      static_cast<uint64_t>(value.value));
        }
    }
    return bytes;
}

}  // namespace mivu::platform::hid
