#include "platform/hid/DescriptorParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hid/DescriptorSummary.h"
#include "platform/hid/HidTestUtil.h"
#include "support/TestData.h"

namespace mivu::platform::hid {

// Shown by GoogleTest when summaries differ.
void PrintTo(const DescriptorSummary& summary, std::ostream* out) {
    *out << "\n" << formatSummary(summary);
}

namespace {

using test::hexBytes;
using test::parseOrFail;
using ::testing::HasSubstr;

// ---- Real descriptors against tests/data/hid/INDEX.md ----

struct IndexRow {
    size_t bytes = 0;
    DescriptorSummary summary;
};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The table rows: | file | application | vid:pid | bytes | five summary columns |
std::map<std::string, IndexRow> readIndex() {
    std::map<std::string, IndexRow> rows;
    std::istringstream lines(test::readFile(test::dataPath("hid/INDEX.md")));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("| ") || line.find(".rdesc.txt") == std::string::npos) continue;
        std::vector<std::string> cells;
        std::istringstream cellStream(line.substr(1));
        std::string cell;
        while (std::getline(cellStream, cell, '|')) cells.push_back(trim(cell));
        EXPECT_GE(cells.size(), 9u) << line;
        if (cells.size() < 9) continue;
        IndexRow row;
        row.bytes = std::stoul(cells[3]);
        row.summary.touchScreenCollections = std::stoi(cells[4]);
        row.summary.contactCollections = std::stoi(cells[5]);
        EXPECT_TRUE(cells[6] == "yes" || cells[6] == "no") << line;
        row.summary.contactCount = cells[6] == "yes";
        row.summary.deviceModeFeatures = std::stoi(cells[7]);
        row.summary.mouseCollections = std::stoi(cells[8]);
        rows[cells[0]] = row;
    }
    return rows;
}

TEST(RealDescriptorIndex, ListsExactlyTheBundledFiles) {
    std::set<std::string> indexed;
    for (const auto& [file, row] : readIndex()) indexed.insert(file);
    const auto files = test::realDescriptorFiles();
    EXPECT_EQ(indexed, std::set<std::string>(files.begin(), files.end()));
}

class RealDescriptor : public ::testing::TestWithParam<std::string> {};

std::string testNameOf(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find(".rdesc.txt"));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, RealDescriptor, ::testing::ValuesIn(test::realDescriptorFiles()),
                         testNameOf);

TEST_P(RealDescriptor, ParsesToTheIndexedSummary) {
    static const auto index = readIndex();
    const auto bytes = test::realDescriptor(GetParam());
    auto tree = parseReportDescriptor(bytes);
    ASSERT_TRUE(tree.ok()) << tree.error();
    auto row = index.find(GetParam());
    ASSERT_NE(row, index.end()) << "not in INDEX.md";
    EXPECT_EQ(bytes.size(), row->second.bytes);
    EXPECT_EQ(summarize(*tree), row->second.summary);
}

void expectLinksAgree(const ElementTree& tree) {
    std::set<const HIDElement*> roots(tree.roots().begin(), tree.roots().end());
    EXPECT_EQ(roots.size(), tree.roots().size());
    std::map<const HIDElement*, std::set<const HIDElement*>> children;
    for (const HIDElement* element : tree.elements()) {
        children[element].insert(element->children.begin(), element->children.end());
        EXPECT_EQ(children[element].size(), element->children.size());
    }
    for (size_t i = 0; i < tree.elements().size(); ++i) {
        const HIDElement* element = tree.elements()[i];
        ASSERT_EQ(element->cookie, i + 1);
        if (element->parent == nullptr) {
            EXPECT_EQ(roots.count(element), 1u);
            continue;
        }
        EXPECT_TRUE(element->parent->isCollection());
        EXPECT_LT(element->parent->cookie, element->cookie);
        EXPECT_EQ(children[element->parent].count(element), 1u);
    }
}

// Every field sits in exactly one report of its type and ID, and the fields of a report follow
// one another without gap or overlap up to the report's length.
void expectReportsTile(const ElementTree& tree) {
    size_t placed = 0;
    for (const auto& layout : tree.reports()) {
        EXPECT_EQ(tree.report(layout.type, layout.reportID), &layout);
        uint32_t nextBit = 0;
        for (const HIDElement* element : layout.elements) {
            EXPECT_EQ(element->reportID, layout.reportID);
            EXPECT_EQ(element->bitOffset, nextBit) << "element " << element->cookie;
            nextBit = element->bitOffset + element->reportSize * element->reportCount;
        }
        EXPECT_EQ(nextBit, layout.bitLength);
        placed += layout.elements.size();
    }
    const auto fieldCount = std::count_if(tree.elements().begin(), tree.elements().end(),
                                          [](const HIDElement* e) { return !e->isCollection(); });
    EXPECT_EQ(placed, static_cast<size_t>(fieldCount));
}

TEST_P(RealDescriptor, TreeLinksAndReportsAgree) {
    auto tree = parseReportDescriptor(test::realDescriptor(GetParam()));
    ASSERT_TRUE(tree.ok()) << tree.error();
    expectLinksAgree(*tree);
    expectReportsTile(*tree);
    const bool anyID = std::any_of(tree->elements().begin(), tree->elements().end(),
                                   [](const HIDElement* e) { return e->reportID != 0; });
    EXPECT_EQ(tree->usesReportIDs(), anyID);
}

TEST(RealDescriptorTree, ThreeMTouchReportHoldsTenContacts) {
    auto tree = parseReportDescriptor(test::realDescriptor("3m_0596_0500.rdesc.txt"));
    ASSERT_TRUE(tree.ok()) << tree.error();
    const auto* touch = tree->report(ReportType::Input, 0x10);
    ASSERT_NE(touch, nullptr);
    // Per contact: tip, in range, confidence, 5 padding bits, contact ID, X, Y (8 + 8 + 32 bits);
    // then contact count and the scan time.
    std::vector<const HIDElement*> xs;
    for (const HIDElement* element : touch->elements) {
        if (element->usagePage == 0x01 && element->usage == 0x30) xs.push_back(element);
    }
    ASSERT_EQ(xs.size(), 10u);
    EXPECT_EQ(xs[0]->bitOffset, 16u);
    EXPECT_EQ(xs[1]->bitOffset, 16u + 48u);
    EXPECT_EQ(xs[0]->type, HIDElementType::InputAxis);
    EXPECT_EQ(xs[0]->logicalMax, 0x7fff);
    EXPECT_EQ(xs[0]->physicalMax, 0x063a);
    EXPECT_EQ(xs[0]->unit, 0x33u);
    EXPECT_EQ(xs[0]->unitExponent, -2);
    EXPECT_EQ(xs[0]->parent->collectionType, HIDCollectionType::Logical);
    EXPECT_EQ(xs[0]->parent->usage, 0x22u);
}

// Some 3M firmware sends a Feature item after the last End Collection. The kernel's parser takes
// it as a field of its report outside every collection, and so does ours: the touchscreen keeps
// its contacts, and the item changes no collection.
TEST(RealDescriptorTree, ThreeMWithAFeatureAfterItsLastEndCollectionIsKept) {
    auto plain = parseReportDescriptor(test::realDescriptor("3m_0596_0500.rdesc.txt"));
    auto bytes = test::realDescriptor("3m_0596_0500.rdesc.txt");
    for (uint8_t byte : hexBytes("85 f0 06 00 ff 09 c5 15 00 26 ff 00 75 08 95 02 b1 02")) {
        bytes.push_back(byte);
    }
    auto tree = parseReportDescriptor(bytes);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_EQ(formatSummary(summarize(*tree)), formatSummary(summarize(*plain)));
    ASSERT_EQ(tree->roots().size(), plain->roots().size() + 2);
    const HIDElement* trailing = tree->roots().back();
    EXPECT_EQ(trailing->type, HIDElementType::Feature);
    EXPECT_EQ(trailing->parent, nullptr);
    EXPECT_EQ(trailing->reportID, 0xf0u);
    const auto* report = tree->report(ReportType::Feature, 0xf0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->byteLength(true), 3u);
}

struct OutsideCase {
    const char* name;
    const char* hex;
    ReportType type;
};

class DataItemOutsideCollections : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(DataItemOutsideCollections, IsATopLevelFieldOfItsReport) {
    auto tree = parseReportDescriptor(hexBytes(GetParam().hex));
    ASSERT_TRUE(tree.ok()) << tree.error();
    const auto* report = tree->report(GetParam().type, 0);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->elements.size(), 1u);
    EXPECT_EQ(report->elements[0]->parent, nullptr);
    EXPECT_EQ(report->byteLength(false), 1u);
    EXPECT_EQ(tree->roots().back(), report->elements[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Items, DataItemOutsideCollections,
    ::testing::Values(OutsideCase{"InputWithoutAnyCollection", "09 30 75 08 95 01 81 02",
                                  ReportType::Input},
                      OutsideCase{"FeatureAfterTheLastEndCollection",
                                  "a1 01 c0 09 52 75 08 95 01 b1 02", ReportType::Feature}),
    test::CaseName());

// ---- Hand-made descriptors: the grammar ----

const char* const kMouse =
    "05 01 09 02 a1 01 09 01 a1 00"
    " 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02"        // three buttons
    " 95 05 75 01 81 03"                                      // padding
    " 05 01 09 30 09 31 09 38 15 81 25 7f 75 08 95 03 81 06"  // X, Y, wheel: relative
    " c0 c0";

TEST(DescriptorParser, BuildsTheMouseTree) {
    auto tree = parseOrFail(kMouse);
    ASSERT_EQ(tree.elements().size(), 9u);
    const auto& e = tree.elements();
    EXPECT_EQ(e[0]->type, HIDElementType::Collection);
    EXPECT_EQ(e[0]->collectionType, HIDCollectionType::Application);
    EXPECT_EQ(e[0]->usagePage, 0x01u);
    EXPECT_EQ(e[0]->usage, 0x02u);
    EXPECT_EQ(e[1]->collectionType, HIDCollectionType::Physical);
    EXPECT_EQ(e[1]->usage, 0x01u);
    EXPECT_EQ(e[1]->parent, e[0]);
    EXPECT_THAT(e[0]->children, ::testing::ElementsAre(e[1]));
    EXPECT_THAT(e[1]->children, ::testing::ElementsAre(e[2], e[3], e[4], e[5], e[6], e[7], e[8]));
    EXPECT_THAT(tree.roots(), ::testing::ElementsAre(e[0]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[2 + i]->type, HIDElementType::InputButton);
        EXPECT_EQ(e[2 + i]->usagePage, 0x09u);
        EXPECT_EQ(e[2 + i]->usage, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(e[2 + i]->bitOffset, static_cast<uint32_t>(i));
    }
    EXPECT_EQ(e[5]->type, HIDElementType::InputMisc);
    EXPECT_EQ(e[5]->reportCount, 5u);
    EXPECT_EQ(e[5]->usage, 0u);
    EXPECT_EQ(e[5]->bitOffset, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[6 + i]->type, HIDElementType::InputAxis);
        EXPECT_EQ(e[6 + i]->bitOffset, 8u + 8u * i);
        EXPECT_EQ(e[6 + i]->logicalMin, -127);
        EXPECT_EQ(e[6 + i]->logicalMax, 127);
        EXPECT_TRUE(e[6 + i]->isRelative());
    }
    EXPECT_EQ(e[8]->usage, 0x38u);
    EXPECT_FALSE(tree.usesReportIDs());
    const auto* report = tree.report(ReportType::Input, 0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->bitLength, 32u);
    EXPECT_EQ(report->byteLength(false), 4u);
    EXPECT_EQ(tree.report(ReportType::Feature, 0), nullptr);
}

struct TypeCase {
    const char* name;
    const char* field;  // items inside an application collection
    HIDElementType type;
    friend void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }
};

class ElementTypeRule : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ElementTypeRule, ChoosesTheIOKitType) {
    auto tree = parseOrFail(std::string("a1 01 ") + GetParam().field + " c0");
    ASSERT_EQ(tree.elements().size(), 2u);
    EXPECT_EQ(tree.elements()[1]->type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ElementTypeRule,
    ::testing::Values(
        TypeCase{"OneBitDesktopX", "05 01 09 30 75 01 95 01 81 02", HIDElementType::InputButton},
        TypeCase{"WideButtonPage", "05 09 09 01 75 08 95 01 81 02", HIDElementType::InputButton},
        TypeCase{"ArraySelector", "05 07 19 00 29 65 75 08 95 01 81 00",
                 HIDElementType::InputButton},
        TypeCase{"DesktopX", "05 01 09 30 75 10 95 01 81 02", HIDElementType::InputAxis},
        TypeCase{"DesktopWheel", "05 01 09 38 75 08 95 01 81 06", HIDElementType::InputAxis},
        TypeCase{"DesktopHatSwitch", "05 01 09 39 75 04 95 01 81 02", HIDElementType::InputMisc},
        TypeCase{"DesktopVx", "05 01 09 40 75 10 95 01 81 02", HIDElementType::InputMisc},
        TypeCase{"RelativeDigitizer", "05 0d 09 30 75 08 95 01 81 06", HIDElementType::InputAxis},
        TypeCase{"ContactIdentifier", "05 0d 09 51 75 08 95 01 81 02", HIDElementType::InputMisc},
        TypeCase{"OneBitPadding", "75 01 95 01 81 03", HIDElementType::InputMisc},
        TypeCase{"Output", "05 08 09 01 75 01 95 01 91 02", HIDElementType::Output},
        TypeCase{"Feature", "05 0d 09 52 75 08 95 01 b1 02", HIDElementType::Feature}),
    test::CaseName());

TEST(DescriptorParser, PopRestoresThePushedGlobals) {
    auto tree = parseOrFail(
        "05 0d 09 04 a1 01 15 00 25 01 75 01 95 01 a4"
        " 05 01 26 ff 0f 75 10 09 30 81 02 b4"
        " 09 42 81 02 c0");
    ASSERT_EQ(tree.elements().size(), 3u);
    const HIDElement* x = tree.elements()[1];
    const HIDElement* tip = tree.elements()[2];
    EXPECT_EQ(x->usagePage, 0x01u);
    EXPECT_EQ(x->reportSize, 16u);
    EXPECT_EQ(x->logicalMax, 4095);
    EXPECT_EQ(tip->usagePage, 0x0Du);
    EXPECT_EQ(tip->usage, 0x42u);
    EXPECT_EQ(tip->reportSize, 1u);
    EXPECT_EQ(tip->logicalMax, 1);
    EXPECT_EQ(tip->bitOffset, 16u);
}

// Usages of the fields of one variable item, as (page << 16 | usage).
std::vector<uint32_t> fieldUsages(const std::string& items) {
    auto tree = parseOrFail("a1 01 " + items + " c0");
    std::vector<uint32_t> usages;
    for (const HIDElement* element : tree.elements()) {
        if (!element->isCollection()) usages.push_back(element->usagePage << 16 | element->usage);
    }
    return usages;
}

struct UsageCase {
    const char* name;
    const char* items;
    std::vector<uint32_t> usages;
    friend void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }
};

class FieldUsages : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FieldUsages, AssignsUsagesToFields) {
    EXPECT_EQ(fieldUsages(GetParam().items), GetParam().usages);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, FieldUsages,
    ::testing::Values(
        UsageCase{"RangeThenLastRepeats",
                  "05 09 19 01 29 03 75 01 95 05 81 02",
                  {0x90001, 0x90002, 0x90003, 0x90003, 0x90003}},
        UsageCase{"MaximumBeforeMinimum",
                  "05 09 29 03 19 01 75 01 95 03 81 02",
                  {0x90001, 0x90002, 0x90003}},
        UsageCase{"UsagesAndRangesInOrder",
                  "05 01 09 30 19 32 29 33 09 38 75 08 95 05 81 02",
                  {0x10030, 0x10032, 0x10033, 0x10038, 0x10038}},
        UsageCase{"InvertedRangeAddsNothing", "05 09 19 05 29 02 75 01 95 02 81 02", {0, 0}},
        UsageCase{"ExtendedUsageKeepsItsPage",
                  "05 0d 0b 30 00 01 00 09 42 75 08 95 02 81 02",
                  {0x10030, 0xD0042}},
        UsageCase{"ExtendedRange",
                  "05 0d 1b 01 00 09 00 2b 02 00 09 00 75 01 95 02 81 02",
                  {0x90001, 0x90002}},
        UsageCase{"ExtendedMinimumGivesThePage",
                  "05 0d 1b 01 00 09 00 29 02 75 01 95 02 81 02",
                  {0x90001, 0x90002}},
        UsageCase{"UsagePageAfterUsage", "05 0d 09 30 05 01 75 08 95 01 81 02", {0x10030}},
        UsageCase{"PageChangeBetweenUsages",
                  "05 0d 09 42 05 01 09 30 75 08 95 02 81 02",
                  {0xD0042, 0x10030}},
        UsageCase{"FirstUsageOfEachDelimiterSet",
                  "05 01 a9 01 09 30 09 31 a9 00 a9 01 09 32 19 33 29 34 a9 00 75 08 95 02 81 02",
                  {0x10030, 0x10032}},
        UsageCase{"DelimitedRangeCountsAsOne",
                  "05 09 a9 01 19 01 29 02 09 07 a9 00 75 01 95 03 81 02",
                  {0x90001, 0x90002, 0x90002}},
        UsageCase{"ArraySlotsTakeTheFirstUsage",
                  "05 07 19 04 29 1d 75 08 95 03 81 00",
                  {0x70004, 0x70004, 0x70004}},
        UsageCase{"VariableWithoutUsages", "75 08 95 02 81 02", {0, 0}},
        UsageCase{"LongItemSkipped", "05 09 fe 02 10 aa bb 09 02 75 01 95 01 81 02", {0x90002}},
        UsageCase{"LocalsResetAfterMainItem", "05 09 09 01 75 01 95 01 81 02 81 02", {0x90001, 0}}),
    test::CaseName());

TEST(DescriptorParser, NestsCollections) {
    auto tree = parseOrFail(
        "05 0d 09 04 a1 01 09 22 a1 02 09 3f a1 00 09 51 75 08 95 01 81 02 c0"
        " 09 42 75 01 81 02 c0 c0 05 01 09 02 a1 01 c0");
    const auto& e = tree.elements();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_THAT(tree.roots(), ::testing::ElementsAre(e[0], e[5]));
    EXPECT_EQ(e[1]->collectionType, HIDCollectionType::Logical);
    EXPECT_EQ(e[1]->usage, 0x22u);
    EXPECT_EQ(e[2]->collectionType, HIDCollectionType::Physical);
    EXPECT_EQ(e[3]->parent, e[2]);  // contact ID inside the innermost collection
    EXPECT_EQ(e[4]->parent, e[1]);  // tip switch after it closes
    EXPECT_THAT(e[1]->children, ::testing::ElementsAre(e[2], e[4]));
    EXPECT_EQ(e[5]->usage, 0x02u);
    EXPECT_TRUE(e[5]->children.empty());
}

TEST(DescriptorParser, ReadsRangesAndUnits) {
    auto tree = parseOrFail(
        "a1 01 15 00 25 ff 75 08 95 01 81 02"               // maximum unsigned when minimum >= 0
        " 15 80 25 ff 81 02"                                // signed when the minimum is negative
        " 16 00 80 26 ff 7f 36 00 fc 46 00 04 75 10 81 02"  // signed with physical range
        " 15 00 27 ff ff ff ff 75 20 55 0e 65 11 81 02"     // 32-bit maximum, exponent nibble -2
        " 55 fd 81 02 c0");                                 // exponent as a signed byte
    const auto& e = tree.elements();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[1]->logicalMax, 255);
    EXPECT_EQ(e[1]->physicalMin, 0);  // no physical range: the logical one
    EXPECT_EQ(e[1]->physicalMax, 255);
    EXPECT_EQ(e[2]->logicalMin, -128);
    EXPECT_EQ(e[2]->logicalMax, -1);
    EXPECT_EQ(e[3]->logicalMin, -32768);
    EXPECT_EQ(e[3]->logicalMax, 32767);
    EXPECT_EQ(e[3]->physicalMin, -1024);
    EXPECT_EQ(e[3]->physicalMax, 1024);
    EXPECT_EQ(e[4]->logicalMax, 0xffffffffLL);
    EXPECT_EQ(e[4]->unitExponent, -2);
    EXPECT_EQ(e[4]->unit, 0x11u);
    EXPECT_EQ(e[5]->unitExponent, -3);
}

TEST(DescriptorParser, KeepsEachReportIDAndTypeApart) {
    auto tree = parseOrFail(
        "05 0d 09 04 a1 01 85 02 09 42 75 08 95 02 81 02 09 55 b1 02"
        " 85 05 09 42 95 01 81 02 85 02 09 30 75 10 81 02 c0");
    EXPECT_TRUE(tree.usesReportIDs());
    const auto* input2 = tree.report(ReportType::Input, 2);
    const auto* feature2 = tree.report(ReportType::Feature, 2);
    const auto* input5 = tree.report(ReportType::Input, 5);
    ASSERT_TRUE(input2 && feature2 && input5);
    EXPECT_EQ(input2->bitLength, 32u);  // two bytes, then the 16-bit field added later
    EXPECT_EQ(input2->elements.back()->bitOffset, 16u);
    EXPECT_EQ(input2->byteLength(true), 5u);
    EXPECT_EQ(feature2->bitLength, 16u);
    EXPECT_EQ(feature2->elements.front()->bitOffset, 0u);
    EXPECT_EQ(input5->bitLength, 8u);
    EXPECT_EQ(input5->elements.front()->reportID, 5u);
    EXPECT_EQ(tree.report(ReportType::Output, 2), nullptr);
    EXPECT_EQ(tree.report(ReportType::Input, 300), nullptr);
}

TEST(DescriptorParser, AcceptsTheLongestCountsRealDevicesUse) {
    // A 4094-byte vendor output report, as n-trig touchscreens declare.
    auto tree =
        parseOrFail("06 0b ff 09 01 a1 01 85 35 09 35 15 00 26 ff 00 75 08 96 fe 0f 91 02 c0");
    const auto* report = tree.report(ReportType::Output, 0x35);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->elements.size(), 4094u);
    EXPECT_EQ(report->byteLength(true), 4095u);
}

// ---- Malformed descriptors ----

struct MalformedCase {
    const char* name;
    const char* hex;
    const char* reason;
    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
};

class MalformedDescriptor : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, FailsWithOneLine) {
    auto tree = parseReportDescriptor(hexBytes(GetParam().hex));
    ASSERT_FALSE(tree.ok());
    EXPECT_THAT(tree.error(), HasSubstr(GetParam().reason));
    EXPECT_EQ(tree.error().find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, MalformedDescriptor,
    ::testing::Values(
        MalformedCase{"Empty", "", "empty report descriptor"},
        MalformedCase{"TruncatedShortItem", "05 01 09 02 a1 01 26 ff", "truncated item at byte 6"},
        MalformedCase{"TruncatedLongItem", "a1 01 fe 05 10 00 00 c0", "truncated item at byte 2"},
        MalformedCase{"EndCollectionWithoutCollection", "a1 01 c0 c0",
                      "End Collection without Collection at byte 3"},
        MalformedCase{"UnclosedCollection", "a1 01 a1 02 c0", "1 collection(s) left open"},
        MalformedCase{"PopWithoutPush", "a1 01 b4 c0", "Pop without Push at byte 2"},
        MalformedCase{"PushOverflow", "a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4 a4",
                      "Push nested deeper than 16 at byte 16"},
        MalformedCase{"ReportIDZero", "a1 01 85 00 c0", "Report ID 0 outside 1..255"},
        MalformedCase{"ReportIDAbove255", "a1 01 86 00 01 c0", "Report ID 256 outside 1..255"},
        MalformedCase{"ReportIDAfterFieldsWithout", "a1 01 75 08 95 01 81 02 85 01 c0",
                      "Report ID after fields that have none"},
        MalformedCase{"FieldsWithoutIDAfterPop", "a1 01 a4 85 01 75 08 95 01 81 02 b4 81 02 c0",
                      "Input item without a Report ID"},
        MalformedCase{"ReportSizeAbove64", "a1 01 75 41 c0", "Report Size 65 above 64 bits"},
        MalformedCase{"HugeReportCount", "a1 01 97 ff ff ff ff c0",
                      "Report Count 4294967295 above 12288"},
        MalformedCase{"ReportTooLong", "a1 01 75 40 96 e8 03 81 03 81 03 81 03 c0",
                      "Input report 0 longer than 16384 bytes at byte 11"},
        MalformedCase{"TooManyElements",
                      "a1 01 75 01 96 00 30 81 02 81 02 81 02 81 02 81 02 81 02 c0",
                      "more than 65536 elements"},
        MalformedCase{"NestingTooDeep",
                      "a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00"
                      " a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00"
                      " a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00 a1 00",
                      "collections nested deeper than 32 at byte 64"},
        MalformedCase{"NestedDelimiter", "a1 01 a9 01 a9 01", "nested Delimiter at byte 4"},
        MalformedCase{"DelimiterCloseWithoutOpen", "a1 01 a9 00 c0",
                      "Delimiter close without open at byte 2"},
        MalformedCase{"MainItemInOpenDelimiterSet", "a1 01 a9 01 09 01 81 02 c0",
                      "main item inside an open Delimiter set at byte 6"},
        MalformedCase{"ExtendedRangeAcrossPages", "a1 01 1b 01 00 09 00 2b 02 00 01 00 c0",
                      "Usage Minimum and Usage Maximum on different pages at byte 7"}),
    test::CaseName());

}  // namespace
}  // namespace mivu::platform::hid
