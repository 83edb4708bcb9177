/*
 * Checks that HID reports are packed into bytes and unpacked into field values as the report
 * descriptor lays them out. The first part takes the descriptor files of the test data, picks
 * values within each field's range, encodes them, decodes the bytes and compares. The later parts
 * set literal bytes against literal values for short descriptors, because errors mirrored in
 * encoder and decoder would cancel out in a round trip. Values refer to elements by pointer, so a
 * tree must outlive the values made from it.
 */
#include "platform/hid/ReportCodec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hid/DescriptorParser.h"
#include "platform/hid/HidTestUtil.h"
#include "support/TestData.h"

namespace mivu::platform::hid {

// Must stay in the namespace of `ElementValue` and outside the unnamed one, or gtest's
// argument-dependent lookup does not find it. A null element, which some cases use, prints as
// cookie 0.
void PrintTo(const ElementValue& value, std::ostream* out) {
    *out << "{cookie " << (value.element ? value.element->cookie : 0) << ": " << value.value << "}";
}

namespace {

using test::hexBytes;
using test::parseOrFail;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- Every field of every real descriptor survives encode then decode ----

struct ValueRange {
    int64_t min = 0;
    int64_t max = 0;
};

// What the field can hold, narrowed to its logical range when that fits in the field.
ValueRange valueRangeOf(const HIDElement& element) {
    // 8 signed bits hold -128 to 127, and 3 unsigned bits hold 0 to 7. The widest fields are
    // handled apart because the shift would overflow int64_t. From 63 unsigned bits on, the
    // maximum is that of int64_t, the type that carries the values.
    const uint32_t bits = element.reportSize;
    ValueRange field;
    if (element.isSigned()) {
        field.min = bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1));
        field.max =
            bits >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (bits - 1)) - 1;
    } else {
        field.max = bits >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << bits) - 1;
    }
    // Logical limits of -127 and 127 narrow a signed 8-bit field to that range. A logical minimum
    // of 300 in an unsigned 8-bit field leaves 300 above 255, so the field's own 0 to 255 is used.
    const ValueRange logical{std::max(field.min, element.logicalMin),
                             std::min(field.max, element.logicalMax)};
    return logical.min <= logical.max ? logical : field;
}

enum class ValueSet { Minimum, Maximum, Mixed };

// `index` matters for Mixed alone, where neighbouring fields get different patterns, so that bits
// spilling from one into the next show up. A range of -127 to 127 gives 127, -127, 0, -1 in turn,
// and 0 to 1 gives 1, 0, 0, 1. The -1 has all bits set and so exercises sign extension.
int64_t pick(const HIDElement& element, ValueSet set, size_t index) {
    const ValueRange range = valueRangeOf(element);
    switch (set) {
        case ValueSet::Minimum:
            return range.min;
        case ValueSet::Maximum:
            return range.max;
        case ValueSet::Mixed:
            break;
    }
    switch (index % 4) {
        case 0:
            return range.max;
        case 1:
            return range.min;
        case 2:
            return range.min + (range.max - range.min) / 2;
        default:
            return range.min < 0 && range.max >= 0 ? -1 : range.max;
    }
}

const char* nameOf(ValueSet set) {
    switch (set) {
        case ValueSet::Minimum:
            return "minimum";
        case ValueSet::Maximum:
            return "maximum";
        case ValueSet::Mixed:
            return "mixed";
    }
    return "?";
}

void expectRoundTrip(const ElementTree& tree, const ElementTree::ReportLayout& layout,
                     ValueSet set) {
    SCOPED_TRACE(std::string(nameOf(set)) + " values, report " + std::to_string(layout.reportID) +
                 " of type " + std::to_string(static_cast<int>(layout.type)));
    std::vector<ElementValue> values;
    for (const HIDElement* element : layout.elements) {
        // Constant fields are left out because `decodeReport` skips them unless asked, and the
        // final comparison needs both lists to match entry by entry.
        if (!element->isConstant()) values.push_back({element, pick(*element, set, values.size())});
    }
    auto report = encodeReport(tree, layout.type, layout.reportID, values);
    // A failed ASSERT leaves just this function, so the caller goes on with the remaining value
    // sets and layouts.
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->size(), layout.byteLength(tree.usesReportIDs()));
    if (tree.usesReportIDs()) {
        EXPECT_EQ((*report)[0], layout.reportID);
    }

    std::vector<ElementValue> decoded;
    ASSERT_EQ(decodeReport(tree, layout.type, *report, decoded), DecodeStatus::Ok);
    EXPECT_EQ(decoded, values);
}

class RealDescriptorCodec : public ::testing::TestWithParam<std::string> {};

// gtest accepts letters, digits and underscores here, so `a-b.rdesc.txt` becomes `a_b`. File names
// that differ only in other characters would collide, and gtest rejects duplicate names.
std::string testNameOf(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find(".rdesc.txt"));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, RealDescriptorCodec, ::testing::ValuesIn(test::realDescriptorFiles()),
                         testNameOf);

TEST_P(RealDescriptorCodec, EveryReportRoundTrips) {
    auto tree = parseReportDescriptor(test::realDescriptor(GetParam()));
    ASSERT_TRUE(tree.ok()) << tree.error();
    for (const auto& layout : tree->reports()) {
        for (ValueSet set : {ValueSet::Minimum, ValueSet::Maximum, ValueSet::Mixed}) {
            expectRoundTrip(*tree, layout, set);
        }
    }
}

// ---- Decoding ----

std::vector<int64_t> decodedValues(const ElementTree& tree, const std::string& hex,
                                   bool includeConstant = false) {
    std::vector<ElementValue> out;
    const auto status = decodeReport(tree, ReportType::Input, hexBytes(hex), out, includeConstant);
    EXPECT_EQ(status, DecodeStatus::Ok) << describe(status);
    std::vector<int64_t> values;
    for (const auto& value : out) values.push_back(value.value);
    return values;
}

struct DecodeCase {
    const char* name;
    const char* descriptor;
    const char* report;
    std::vector<int64_t> values;
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

class DecodeFields : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFields, ReadsTheFieldValues) {
    auto tree = parseOrFail(GetParam().descriptor);
    EXPECT_EQ(decodedValues(tree, GetParam().report), GetParam().values);
}

// 8-bit signed, 12-bit signed, 4 bits of padding.
const char* const kSigned =
    "a1 01 15 80 25 7f 75 08 95 01 81 02 16 00 f8 26 ff 07 75 0c 81 02"
    " 75 04 81 03 c0";
// 3 bits, 64 bits, 5 bits: the wide field spans nine bytes.
const char* const kOddWidths =
    "a1 01 15 00 25 07 75 03 95 01 81 02 27 ff ff ff ff 75 40 81 02"
    " 25 1f 75 05 81 02 c0";
// Three keyboard array slots.
const char* const kArray = "a1 01 05 07 19 00 29 65 15 00 25 65 75 08 95 03 81 00 c0";

// In `80 00 08` the first byte is -128, and the next 12 bits take 00 and the low half of 08,
// giving 0x800, which is -2048. In OddWidths the low 3 bits of 7d are 5 and the high 5 bits of 9c
// are 0x13. The 64 bits between them have the top bit set, so the expected int64_t is the negative
// number with that pattern.
INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeFields,
    ::testing::Values(
        DecodeCase{"SignedMinusOne", kSigned, "ff ff 0f", {-1, -1}},
        DecodeCase{"SignedExtremes", kSigned, "80 00 08", {-128, -2048}},
        DecodeCase{"SignedPositive", kSigned, "7f ff 07", {127, 2047}},
        DecodeCase{
            "UnsignedStaysPositive", "a1 01 15 00 25 ff 75 08 95 02 81 02 c0", "ff 80", {255, 128}},
        DecodeCase{"OddWidths",
                   kOddWidths,
                   "7d 6f 5e 4d 3c 2b 1a 09 9c",
                   {5, static_cast<int64_t>(0x8123456789abcdefULL), 0x13}},
        DecodeCase{"ArraySelectors", kArray, "04 00 1d", {4, 0, 29}},
        DecodeCase{"BytesBeyondTheReportIgnored", kSigned, "80 00 08 ff ff", {-128, -2048}}),
    test::CaseName());

TEST(DecodeReport, IncludesConstantFieldsOnRequest) {
    auto tree = parseOrFail(kSigned);
    // The byte f3 is shared: its low half completes 0x302 and its high half is the padding.
    EXPECT_THAT(decodedValues(tree, "01 02 f3"), ElementsAre(1, 0x302));
    // The padding is read with the signed range in force for it.
    EXPECT_THAT(decodedValues(tree, "01 02 f3", true), ElementsAre(1, 0x302, -1));
}

// Report 1: three buttons, padding, X and Y signed. Report 2: one 16-bit field. Feature 3: mode.
const char* const kWithIDs =
    "05 01 09 02 a1 01 85 01 05 09 19 01 29 03 15 00 25 01 75 01 95 03 81 02 95 05 81 03"
    " 05 01 09 30 09 31 15 81 25 7f 75 08 95 02 81 02"
    " 85 02 09 38 15 00 26 ff ff 75 10 95 01 81 02"
    " 85 03 05 0d 09 52 15 00 25 0a 75 08 b1 02 c0";

TEST(DecodeReport, ReadsTheReportNamedByItsIDByte) {
    auto tree = parseOrFail(kWithIDs);
    std::vector<ElementValue> out;
    // The low byte comes first, so 34 12 reads as 0x1234. In the report `01 05 fe 05` below, the
    // first 05 is binary 101, which gives buttons 1, 0, 1, and fe is -2 in a signed 8-bit field.
    ASSERT_EQ(decodeReport(tree, ReportType::Input, hexBytes("02 34 12"), out), DecodeStatus::Ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].element->usage, 0x38u);
    EXPECT_EQ(out[0].value, 0x1234);
    EXPECT_THAT(decodedValues(tree, "01 05 fe 05"), ElementsAre(1, 0, 1, -2, 5));
}

struct StatusCase {
    const char* name;
    ReportType type;
    const char* report;
    DecodeStatus status;
    friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }
};

class DecodeStatusOf : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DecodeStatusOf, RejectsWithoutAppending) {
    auto tree = parseOrFail(kWithIDs);
    // This entry stands for earlier results in the caller's vector. A refused report must leave it
    // as it is and add nothing, not even the fields that are complete, as in OneByteShort.
    std::vector<ElementValue> out{{nullptr, 42}};
    EXPECT_EQ(decodeReport(tree, GetParam().type, hexBytes(GetParam().report), out),
              GetParam().status);
    EXPECT_THAT(out, ElementsAre(ElementValue{nullptr, 42}));
}

// Input report 1 takes four bytes: the ID, one for buttons and padding, and one each for X and Y.
// IDs are looked up per report type, so 1 is known as input but not as feature. An ID of 0 is
// unknown here because the descriptor declares its own IDs.
INSTANTIATE_TEST_SUITE_P(
    Malformed, DecodeStatusOf,
    ::testing::Values(
        StatusCase{"Empty", ReportType::Input, "", DecodeStatus::Empty},
        StatusCase{"OnlyTheIDByte", ReportType::Input, "01", DecodeStatus::TooShort},
        StatusCase{"OneByteShort", ReportType::Input, "01 05 fe", DecodeStatus::TooShort},
        StatusCase{"UnknownID", ReportType::Input, "07 00 00 00", DecodeStatus::UnknownReportID},
        StatusCase{"IDZero", ReportType::Input, "00 00 00 00", DecodeStatus::UnknownReportID},
        StatusCase{"InputIDAsFeature", ReportType::Feature, "01 05 fe 05",
                   DecodeStatus::UnknownReportID},
        StatusCase{"NoOutputReports", ReportType::Output, "01 00", DecodeStatus::UnknownReportID}),
    test::CaseName());

TEST(DecodeReport, ReadsAReportWithoutIDsFromItsFirstByte) {
    auto tree = parseOrFail(kSigned);
    std::vector<ElementValue> out;
    // The fields of 8, 12 and 4 bits fill three bytes, and the leading 01 is data rather than an
    // ID, so two bytes are too few.
    EXPECT_EQ(decodeReport(tree, ReportType::Input, hexBytes("01 02"), out),
              DecodeStatus::TooShort);
    EXPECT_EQ(decodeReport(tree, ReportType::Feature, hexBytes("01 02 03"), out),
              DecodeStatus::UnknownReportID);
}

// ---- Encoding ----

const HIDElement* elementWithUsage(const ElementTree& tree, uint32_t page, uint32_t usage) {
    for (const HIDElement* element : tree.elements()) {
        // Collections carry a usage too, so they are passed over. The first match wins, and the
        // pointer belongs to `tree`.
        if (!element->isCollection() && element->usagePage == page && element->usage == usage) {
            return element;
        }
    }
    ADD_FAILURE() << "no element " << page << "/" << usage;
    return nullptr;
}

TEST(EncodeReport, LaysOutFieldsAfterTheIDByte) {
    auto tree = parseOrFail(kWithIDs);
    // Button 2 is not given and stays 0, so buttons 1 and 3 make binary 101, the byte 05.
    const std::vector<ElementValue> values{{elementWithUsage(tree, 0x09, 1), 1},
                                           {elementWithUsage(tree, 0x09, 3), 1},
                                           {elementWithUsage(tree, 0x01, 0x30), -2},
                                           {elementWithUsage(tree, 0x01, 0x31), 5}};
    auto report = encodeReport(tree, ReportType::Input, 1, values);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(*report, hexBytes("01 05 fe 05"));
}

TEST(EncodeReport, WritesFeatureReports) {
    auto tree = parseOrFail(kWithIDs);
    const ElementValue mode{elementWithUsage(tree, 0x0d, 0x52), 2};
    auto report = encodeReport(tree, ReportType::Feature, 3, std::span(&mode, 1));
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(*report, hexBytes("03 02"));
}

TEST(EncodeReport, TruncatesToTheFieldAndKeepsTheLastValue) {
    auto tree = parseOrFail(kWithIDs);
    const HIDElement* wheel = elementWithUsage(tree, 0x01, 0x38);
    const HIDElement* x = elementWithUsage(tree, 0x01, 0x30);
    // 0x12345 keeps its low 16 bits, 0x2345, stored as 45 23. For `x` the second value must
    // replace the first: merging the bits of 7f and 80 would leave ff instead of 80.
    auto truncated =
        encodeReport(tree, ReportType::Input, 2, std::vector<ElementValue>{{wheel, 0x12345}});
    ASSERT_TRUE(truncated.ok()) << truncated.error();
    EXPECT_EQ(*truncated, hexBytes("02 45 23"));
    auto last =
        encodeReport(tree, ReportType::Input, 1, std::vector<ElementValue>{{x, 0x7f}, {x, -128}});
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(*last, hexBytes("01 00 80 00"));
}

TEST(EncodeReport, FillsEveryFieldOfAPaddingElement) {
    auto tree = parseOrFail(kWithIDs);
    // Index 3 follows the three buttons. This one element stands for five 1-bit fields, so the
    // value 1 sets bits 3 to 7, which is f8.
    const HIDElement* padding = tree.report(ReportType::Input, 1)->elements[3];
    ASSERT_EQ(padding->reportCount, 5u);
    auto report = encodeReport(tree, ReportType::Input, 1, std::vector<ElementValue>{{padding, 1}});
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(*report, hexBytes("01 f8 00 00"));
}

TEST(EncodeReport, RefusesElementsOutsideTheReport) {
    auto tree = parseOrFail(kWithIDs);
    // Parsed from the same bytes, so its X element has the same usage and position as the one in
    // `tree`. It must still be refused: an element belongs to a tree by identity, not by equal
    // content.
    auto twin = parseOrFail(kWithIDs);
    const HIDElement* x = elementWithUsage(tree, 0x01, 0x30);
    const struct {
        const char* name;
        ReportType type;
        uint32_t reportID;
        ElementValue value;
        const char* error;
    } cases[] = {
        {"other report", ReportType::Input, 2, {x, 1}, "is not in input report 2"},
        {"other type", ReportType::Feature, 3, {x, 1}, "is not in feature report 3"},
        {"collection", ReportType::Input, 1, {tree.elements()[0], 1}, "is not in input report 1"},
        {"other tree",
         ReportType::Input,
         1,
         {elementWithUsage(twin, 0x01, 0x30), 1},
         "not in this tree"},
        {"no element", ReportType::Input, 1, {nullptr, 1}, "not in this tree"},
        {"unknown report", ReportType::Input, 9, {x, 1}, "no input report 9"},
    };
    for (const auto& c : cases) {
        auto report = encodeReport(tree, c.type, c.reportID, std::span(&c.value, 1));
        ASSERT_FALSE(report.ok()) << c.name;
        EXPECT_THAT(report.error(), HasSubstr(c.error)) << c.name;
    }
}

}  // namespace
}  // namespace mivu::platform::hid
