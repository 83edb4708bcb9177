#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "InputFixture.h"
#include "input/TouchReportDecoding.h"
#include "platform/hid/ReportCodec.h"

namespace mivu::test {
namespace {

using platform::HIDCollectionType;
using platform::HIDElement;
using platform::HIDElementType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* k3M = "3m_0596_0500.rdesc.txt";  // 10 contact collections, X 0..32767
constexpr const char* kAtmelHybrid = "atmel_03eb_8409.rdesc.txt";  // 5 collections, 16 contacts
constexpr const char* kAtmelSingle = "Atmel_03eb_211c.rdesc.txt";  // physical finger, X 0..4095
constexpr const char* kActionStar = "ActionStar_2101_1011.rdesc.txt";
constexpr const char* kEgalax = "Egalax_capacitive_0eef_7224.rdesc.txt";  // physical finger
constexpr const char* kLG = "LG_1fd2_0064.rdesc.txt";  // X and Y in a physical collection

class TouchReportDecodingTest : public InputTest {
  protected:
    // Opens the module with one touchscreen and sends the report that teaches the layout.
    TouchReportBuilder start(const char* descriptor) {
        device = plug(descriptor, kLocation);
        open();
        TouchReportBuilder reports(device->tree());
        prime(device, reports);
        return reports;
    }

    SimDevice device;
};

struct LayoutCase {
    const char* name;
    const char* descriptor;
    const char* layout;
    friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
};

class LayoutTest : public TouchReportDecodingTest,
                   public ::testing::WithParamInterface<LayoutCase> {};

// The first value of a report comes from inside the first finger collection; the layout printed
// and used is nevertheless that of the top-level collection holding all fingers.
TEST_P(LayoutTest, FirstReportPrintsTheTopLevelLayout) {
    device = plug(GetParam().descriptor, kLocation);
    open();
    recordedEngineCalls().clear();
    TouchReportBuilder reports(device->tree());
    testing::internal::CaptureStdout();
    send(device, reports.build({}, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().layout);
    EXPECT_THAT(calls(), IsEmpty());  // the first report only teaches the layout
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_TRUE(gDevices[0].elementsIdentified);
    ASSERT_EQ(gDevices[0].contactCollections.size(), reports.slotCount());
    for (size_t i = 0; i < reports.slotCount(); ++i) {
        EXPECT_EQ(gDevices[0].contactCollections[i], &reports.slot(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, LayoutTest,
                         ::testing::Values(LayoutCase{"LogicalFingers", kActionStar,
                                                      "# parent (type 513) has 4 children:\n"
                                                      " > Logical collection 0\n"
                                                      "    > 0xd 0x42  [3]\n"
                                                      "    > 0xd 0x32  [4]\n"
                                                      "    > 0xd 0x47  [5]\n"
                                                      "    > 00 00  [6]\n"
                                                      "    > 0xd 0x51  [7]\n"
                                                      "    > 0x1 0x30  [8]\n"
                                                      "    > 0x1 0x31  [9]\n"
                                                      " > Logical collection 1\n"
                                                      "    > 0xd 0x42  [11]\n"
                                                      "    > 0xd 0x32  [12]\n"
                                                      "    > 0xd 0x47  [13]\n"
                                                      "    > 00 00  [14]\n"
                                                      "    > 0xd 0x51  [15]\n"
                                                      "    > 0x1 0x30  [16]\n"
                                                      "    > 0x1 0x31  [17]\n"
                                                      " > Contact Count\n"
                                                      " > 0xd 0x55\n"},
                                           LayoutCase{"PhysicalFinger", kEgalax,
                                                      "# parent (type 513) has 1 children:\n"
                                                      " > Physical collection 0\n"
                                                      "    > 0xd 0x42  [3]\n"
                                                      "    > 0xd 0x32  [4]\n"
                                                      "    > 0xd 0x51  [5]\n"
                                                      "    > 0xd 0x47  [6]\n"
                                                      "    > 0x1 0x30  [7]\n"
                                                      "    > 0x1 0x31  [8]\n"
                                                      "    > 0xd 0x55  [9]\n"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TouchReportDecodingTest, ContactCountTwoHandsOnTheFirstTwoCollectionsThenEndsTheFrame) {
    auto reports = start(k3M);
    send(device, reports.build({{.id = 3, .x = 32767, .y = 0}, {.id = 7, .x = 0, .y = 32767}}));
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 3 on conf 1 0",
                                     "update 0x01100000 id 7 on conf 0 1", "frame 0x01100000"));
    EXPECT_EQ(recordedEngineCalls().at(0).manager, engine());
}

TEST_F(TouchReportDecodingTest, ContactCountZeroEndsAFrameWithoutContacts) {
    auto reports = start(k3M);
    send(device, reports.build({{.id = 3, .x = 100, .y = 100}}, 0));
    EXPECT_THAT(calls(), ElementsAre("frame 0x01100000"));
}

TEST_F(TouchReportDecodingTest, LiftedFingerIsHandedOnOffTheSurface) {
    auto reports = start(k3M);
    send(device, reports.build({{.id = 4, .x = 32767, .y = 32767, .tip = false}}));
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 4 off conf 1 1", "frame 0x01100000"));
}

TEST_F(TouchReportDecodingTest, UnconfidentContactIsHandedOnWithoutConfidence) {
    auto reports = start(k3M);
    send(device, reports.build({{.id = 4, .x = 0, .y = 0, .confidence = false}}));
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 4 on noconf 0 0", "frame 0x01100000"));
}

// Whether a contact's collection has a Confidence field travels with every update, so that the
// engine can tell a palm (Confidence cleared) from a touchscreen that never reports it.
struct ConfidenceFieldCase {
    const char* name;
    const char* descriptor;
    bool reportsConfidence;
    friend void PrintTo(const ConfidenceFieldCase& c, std::ostream* out) { *out << c.name; }
};

class ConfidenceFieldTest : public TouchReportDecodingTest,
                            public ::testing::WithParamInterface<ConfidenceFieldCase> {};

TEST_P(ConfidenceFieldTest, EveryUpdateTellsWhetherTheContactHasAConfidenceField) {
    auto reports = start(GetParam().descriptor);
    send(device, reports.build({{.id = 4, .x = 0, .y = 0, .confidence = false}}));
    std::vector<bool> told;
    for (const auto& call : test::recordedEngineCalls()) {
        if (call.kind == test::EngineCall::Kind::Update) told.push_back(call.reportsConfidence);
    }
    EXPECT_EQ(told, (std::vector<bool>{GetParam().reportsConfidence}));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ConfidenceFieldTest,
    ::testing::Values(ConfidenceFieldCase{"ThreeMWithConfidence", k3M, true},
                      ConfidenceFieldCase{"EgalaxWithConfidence", kEgalax, true},
                      ConfidenceFieldCase{"AtmelHybridWithout", kAtmelHybrid, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

std::vector<Finger> fingers(int64_t firstID, int count) {
    std::vector<Finger> result;
    for (int i = 0; i < count; ++i) result.push_back({.id = firstID + i, .x = 0, .y = 0});
    return result;
}

// The hybrid Atmel reports no Confidence: its contacts are handed on without it.
std::vector<std::string> updatesOf(int64_t firstID, int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        result.push_back("update 0x01100000 id " + std::to_string(firstID + i) + " on noconf 0 0");
    }
    return result;
}

TEST_F(TouchReportDecodingTest, HybridFrameSpansReportsUntilEveryContactIsHandedOn) {
    auto reports = start(kAtmelHybrid);
    ASSERT_EQ(reports.slotCount(), 5u);

    send(device, reports.build(fingers(0, 5), 8));
    EXPECT_EQ(calls(), updatesOf(0, 5));  // no frame end yet

    recordedEngineCalls().clear();
    send(device, reports.build(fingers(5, 3), 0));
    auto expected = updatesOf(5, 3);
    expected.push_back("frame 0x01100000");
    EXPECT_EQ(calls(), expected);

    // The frame is closed: the next Contact Count 0 is a frame of its own.
    recordedEngineCalls().clear();
    send(device, reports.build({}, 0));
    EXPECT_THAT(calls(), ElementsAre("frame 0x01100000"));
}

TEST_F(TouchReportDecodingTest, NewContactCountAbandonsAnOpenHybridFrame) {
    auto reports = start(kAtmelHybrid);
    send(device, reports.build(fingers(0, 5), 8));
    recordedEngineCalls().clear();

    send(device, reports.build(fingers(10, 2), 2));
    auto expected = updatesOf(10, 2);
    expected.push_back("frame 0x01100000");
    EXPECT_EQ(calls(), expected);
}

TEST_F(TouchReportDecodingTest, LargeContactCountWithoutContinuationLeavesEachFrameOpen) {
    auto reports = start(kAtmelHybrid);
    send(device, reports.build(fingers(0, 5), 16));
    send(device, reports.build(fingers(0, 5), 16));
    // Two frames of 16 announced, 5 handed on each time, neither complete.
    EXPECT_EQ(calls().size(), 10u);
    EXPECT_THAT(calls(), ::testing::Each(::testing::StartsWith("update")));
}

TEST_F(TouchReportDecodingTest, ReportsArrivingTogetherAreDispatchedOneByOne) {
    auto reports = start(k3M);
    ASSERT_TRUE(device->sendReport(reports.build({{.id = 1, .x = 0, .y = 0}})));
    ASSERT_TRUE(device->sendReport(reports.build({{.id = 2, .x = 32767, .y = 32767}})));
    settle();
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 1 on conf 0 0", "frame 0x01100000",
                                     "update 0x01100000 id 2 on conf 1 1", "frame 0x01100000"));
}

TEST_F(TouchReportDecodingTest, HybridFrameArrivingInOneBurstKeepsEveryContact) {
    auto reports = start(kAtmelHybrid);
    ASSERT_TRUE(device->sendReport(reports.build(fingers(0, 5), 8)));
    ASSERT_TRUE(device->sendReport(reports.build(fingers(5, 3), 0)));
    settle();
    auto expected = updatesOf(0, 8);
    expected.push_back("frame 0x01100000");
    EXPECT_EQ(calls(), expected);
}

double fractionOf(const HIDElement& field, int64_t value) {
    return static_cast<double>(value - field.logicalMin) /
           static_cast<double>(field.logicalMax - field.logicalMin);
}

int64_t valueAt(const HIDElement& field, double fraction) {
    return field.logicalMin +
           static_cast<int64_t>(fraction *
                                static_cast<double>(field.logicalMax - field.logicalMin));
}

struct DescriptorCase {
    const char* name;
    const char* descriptor;
    friend void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }
};

std::string nameOf(const ::testing::TestParamInfo<DescriptorCase>& testCase) {
    return testCase.param.name;
}

class RepeatedPositionTest : public TouchReportDecodingTest,
                             public ::testing::WithParamInterface<DescriptorCase> {};

// These firmwares declare X and Y with a report count of 2: the position, then the centre of the
// contact. Whatever the centre says, the position is the first field.
TEST_P(RepeatedPositionTest, FirstXAndFirstYAreThePosition) {
    auto reports = start(GetParam().descriptor);
    ASSERT_EQ(reports.slotFieldCount(0, 0x01, 0x30), 2u);
    ASSERT_EQ(reports.slotFieldCount(0, 0x01, 0x31), 2u);
    const HIDElement& x = reports.slotField(0, 0x01, 0x30);
    const HIDElement& y = reports.slotField(0, 0x01, 0x31);
    int64_t xValue = valueAt(x, 0.3);
    int64_t yValue = valueAt(y, 0.6);
    for (auto [centreX, centreY] :
         {std::pair<int64_t, int64_t>{0, 0}, {valueAt(x, 0.9), valueAt(y, 0.1)}}) {
        recordedEngineCalls().clear();
        send(device,
             reports.build(
                 {{.id = 2, .x = xValue, .y = yValue, .centreX = centreX, .centreY = centreY}}));
        ASSERT_EQ(recordedEngineCalls().size(), 2u) << centreX;
        EXPECT_EQ(recordedEngineCalls()[0].contactID, 2);
        EXPECT_TRUE(recordedEngineCalls()[0].onSurface);
        EXPECT_DOUBLE_EQ(recordedEngineCalls()[0].x, fractionOf(x, xValue)) << centreX;
        EXPECT_DOUBLE_EQ(recordedEngineCalls()[0].y, fractionOf(y, yValue)) << centreY;
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, RepeatedPositionTest,
                         ::testing::Values(DescriptorCase{"Elan", "elan_04f3_000a.rdesc.txt"},
                                           DescriptorCase{"NTrig", "n_trig_1b96_0c03.rdesc.txt"},
                                           DescriptorCase{"AtmelHybrid", kAtmelHybrid}),
                         nameOf);

TEST_F(TouchReportDecodingTest, PositionInANestedCollectionIsRead) {
    auto reports = start(kLG);
    ASSERT_EQ(reports.slotCount(), 2u);
    ASSERT_NE(reports.slotField(0, 0x01, 0x30).parent, &reports.slot(0));
    send(device, reports.build({{.id = 1, .x = 480, .y = 810}, {.id = 0, .x = 1920, .y = 0}}));
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 1 on noconf 0.25 0.75",
                                     "update 0x01100000 id 0 on noconf 1 0", "frame 0x01100000"));
}

std::vector<uint8_t> otherReport(const platform::hid::ElementTree& tree, uint32_t reportID) {
    auto report = platform::hid::encodeReport(tree, platform::hid::ReportType::Input, reportID, {});
    EXPECT_TRUE(report.ok()) << reportID;
    return report ? *report : std::vector<uint8_t>{};
}

struct OtherReportFirstCase {
    const char* name;
    const char* descriptor;
    uint32_t otherReportID;  // a report outside the Touch Screen collection with the fingers
    friend void PrintTo(const OtherReportFirstCase& c, std::ostream* out) { *out << c.name; }
};

class OtherReportFirstTest : public TouchReportDecodingTest,
                             public ::testing::WithParamInterface<OtherReportFirstCase> {};

// A touchscreen that sends a mouse or pen report first: the layout still comes from the touch
// report, and the values before it are ignored.
TEST_P(OtherReportFirstTest, LayoutComesFromTheFirstTouchReport) {
    device = plug(GetParam().descriptor, kLocation);
    open();
    recordedEngineCalls().clear();
    TouchReportBuilder reports(device->tree());

    testing::internal::CaptureStdout();
    send(device, otherReport(device->tree(), GetParam().otherReportID));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_FALSE(gDevices[0].elementsIdentified);
    EXPECT_TRUE(gDevices[0].values.empty());

    testing::internal::CaptureStdout();
    send(device, reports.build({}, 0));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                ::testing::StartsWith("# parent (type 513)"));
    EXPECT_TRUE(gDevices[0].elementsIdentified);
    ASSERT_EQ(gDevices[0].contactCollections.size(), reports.slotCount());
    EXPECT_EQ(gDevices[0].contactCollections[0], &reports.slot(0));

    const HIDElement& x = reports.slotField(0, 0x01, 0x30);
    send(device, reports.build({{.id = 3, .x = valueAt(x, 0.5), .y = 0}}));
    ASSERT_EQ(recordedEngineCalls().size(), 2u);
    EXPECT_EQ(recordedEngineCalls()[0].contactID, 3);
    EXPECT_DOUBLE_EQ(recordedEngineCalls()[0].x, fractionOf(x, valueAt(x, 0.5)));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, OtherReportFirstTest,
    ::testing::Values(OtherReportFirstCase{"ThreeMPointer", k3M, 1},
                      OtherReportFirstCase{"EgalaxMouse", kEgalax, 1},
                      // A second Touch Screen collection, a pen's, without contact collections.
                      OtherReportFirstCase{"EgalaxPen", kEgalax, 2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TouchReportDecodingTest, PhysicalFingerCollectionProducesTouches) {
    auto reports = start(kEgalax);
    ASSERT_EQ(gDevices[0].contactCollectionCount, 1);
    // No Contact Count: each report is one frame of one contact.
    send(device, reports.build({{.id = 5, .x = 32767, .y = 0}}));
    send(device, reports.build({{.id = 5, .x = 32767, .y = 0, .tip = false}}));
    EXPECT_THAT(calls(), ElementsAre("update 0x01100000 id 5 on conf 1 0", "frame 0x01100000",
                                     "update 0x01100000 id 5 off conf 1 0", "frame 0x01100000"));
}

TEST_F(TouchReportDecodingTest, RangeEndsMapToZeroAndOneOnARealDescriptor) {
    auto reports = start(kAtmelSingle);
    ASSERT_EQ(reports.slotField(0, 0x01, 0x30).logicalMax, 4095);
    send(device, reports.build({{.id = 1, .x = 4095, .y = 0}}));
    ASSERT_EQ(recordedEngineCalls().size(), 2u);
    EXPECT_EQ(recordedEngineCalls()[0].x, 1.0);
    EXPECT_EQ(recordedEngineCalls()[0].y, 0.0);
}

TEST_F(TouchReportDecodingTest, UndecodableReportsChangeNothing) {
    auto reports = start(k3M);
    send(device, reports.build({{.id = 1, .x = 50, .y = 60}, {.id = 2, .x = 70, .y = 80}}));
    recordedEngineCalls().clear();
    const auto valuesBefore = gDevices[0].values;
    const auto expectedBefore = gDevices[0].expectedContactCount;

    auto good = reports.build({{.id = 9, .x = 1, .y = 1}});
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 3);
    std::vector<uint8_t> unknownID = good;
    unknownID[0] = 0x7e;
    for (const auto& bad : {std::vector<uint8_t>{}, truncated, unknownID}) {
        EXPECT_FALSE(device->sendReport(bad));
        settle();
    }
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(gDevices[0].values, valuesBefore);
    EXPECT_EQ(gDevices[0].expectedContactCount, expectedBefore);

    send(device, good);
    EXPECT_THAT(calls(), ElementsAre(::testing::StartsWith("update 0x01100000 id 9 on"),
                                     "frame 0x01100000"));
}

// Decoding on hand-made elements, for ranges and gaps no bundled descriptor has.
class DecodeContactTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recordedEngineCalls().clear();
        state.locationID = 0x01200000;
        state.inUse = true;
    }
    void TearDown() override { recordedEngineCalls().clear(); }

    static HIDElement field(uint32_t cookie, uint32_t page, uint32_t usage, int64_t min,
                            int64_t max) {
        HIDElement element;
        element.cookie = cookie;
        element.type = HIDElementType::InputMisc;
        element.usagePage = page;
        element.usage = usage;
        element.logicalMin = min;
        element.logicalMax = max;
        return element;
    }
    static HIDElement collection(HIDCollectionType type, std::vector<const HIDElement*> children) {
        HIDElement element;
        element.type = HIDElementType::Collection;
        element.collectionType = type;
        element.children = std::move(children);
        return element;
    }

    DeviceState state;
};

struct RangeCase {
    int64_t min;
    int64_t max;
    int64_t value;
    double expected;
    friend void PrintTo(const RangeCase& c, std::ostream* out) {
        *out << c.min << ".." << c.max << " value " << c.value;
    }
};

class RangeTest : public DecodeContactTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, PositionIsAFractionOfTheLogicalRange) {
    const auto& param = GetParam();
    HIDElement x = field(1, 0x01, 0x30, param.min, param.max);
    HIDElement y = field(2, 0x01, 0x31, param.min, param.max);
    HIDElement finger = collection(HIDCollectionType::Logical, {&x, &y});
    state.values = {{1, param.value}, {2, param.value}};
    DispatchTouchDataForCollection(state, finger);
    ASSERT_EQ(recordedEngineCalls().size(), 1u);
    EXPECT_DOUBLE_EQ(recordedEngineCalls()[0].x, param.expected);
    EXPECT_DOUBLE_EQ(recordedEngineCalls()[0].y, param.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest,
                         ::testing::Values(RangeCase{0, 4095, 4095, 1.0},
                                           RangeCase{0, 4095, 0, 0.0},
                                           RangeCase{100, 4195, 100, 0.0},
                                           RangeCase{100, 4195, 4195, 1.0},
                                           RangeCase{100, 4195, 2147, 2047.0 / 4095.0},
                                           RangeCase{-2048, 2047, 0, 2048.0 / 4095.0},
                                           // A range with no width: the position is missing.
                                           RangeCase{7, 7, 7, -1.0}));

TEST_F(DecodeContactTest, FieldsWithoutStoredValuesKeepTheirStartValues) {
    HIDElement tip = field(1, 0x0D, 0x42, 0, 1);
    HIDElement id = field(2, 0x0D, 0x51, 0, 255);
    HIDElement x = field(3, 0x01, 0x30, 0, 100);
    HIDElement y = field(4, 0x01, 0x31, 0, 100);
    HIDElement finger = collection(HIDCollectionType::Logical, {&tip, &id, &x, &y});
    HIDElement empty = collection(HIDCollectionType::Logical, {});
    // −1 stands for "no value", also when a device reports it.
    state.values = {{1, 1}, {2, -1}, {3, 25}};

    DispatchTouchDataForCollection(state, finger);
    DispatchTouchDataForCollection(state, empty);
    EXPECT_THAT(describeRecordedCalls(), ElementsAre("update 0x01200000 id 0 on noconf 0.25 -1",
                                                     "update 0x01200000 id 0 off noconf -1 -1"));
}

TEST_F(DecodeContactTest, FieldsAtAnyDepthCountButNotThoseOfAnotherContact) {
    HIDElement id = field(1, 0x0D, 0x51, 0, 255);
    HIDElement x = field(2, 0x01, 0x30, 0, 100);
    HIDElement y = field(3, 0x01, 0x31, 0, 100);
    HIDElement position = collection(HIDCollectionType::Physical, {&x, &y});
    HIDElement innerID = field(4, 0x0D, 0x51, 0, 255);
    HIDElement innerTip = field(5, 0x0D, 0x42, 0, 1);
    HIDElement inner = collection(HIDCollectionType::Logical, {&innerTip, &innerID});
    HIDElement finger = collection(HIDCollectionType::Logical, {&id, &inner, &position});
    state.values = {{1, 6}, {2, 50}, {3, 25}, {4, 9}, {5, 1}};
    DispatchTouchDataForCollection(state, finger);
    EXPECT_THAT(describeRecordedCalls(), ElementsAre("update 0x01200000 id 6 off noconf 0.5 0.25"));
}

TEST_F(DecodeContactTest, FirstXIsThePositionEvenWithoutAValue) {
    HIDElement x = field(1, 0x01, 0x30, 0, 100);
    HIDElement centreX = field(2, 0x01, 0x30, 0, 100);
    HIDElement finger = collection(HIDCollectionType::Logical, {&x, &centreX});
    state.values = {{2, 40}};
    DispatchTouchDataForCollection(state, finger);
    EXPECT_THAT(describeRecordedCalls(), ElementsAre("update 0x01200000 id 0 off noconf -1 -1"));
}

TEST_F(DecodeContactTest, FlagsComeFromTheLowByteAndTheIdentifierIsWhole) {
    HIDElement tip = field(1, 0x0D, 0x42, 0, 1);
    HIDElement confidence = field(2, 0x0D, 0x47, 0, 1);
    HIDElement id = field(3, 0x0D, 0x51, 0, 0xFFFFFF);
    HIDElement finger = collection(HIDCollectionType::Logical, {&tip, &confidence, &id});
    state.values = {{1, 0x100}, {2, 0x101}, {3, 0x123456}};
    DispatchTouchDataForCollection(state, finger);
    EXPECT_THAT(describeRecordedCalls(),
                ElementsAre("update 0x01200000 id 1193046 off conf -1 -1"));
}

TEST_F(DecodeContactTest, StoredValuesAreLookedUpByCookie) {
    HIDElement x = field(7, 0x01, 0x30, 0, 10);
    EXPECT_EQ(StorageKeyForElement(x), 7u);
    EXPECT_EQ(ValueOfElement(state, &x), kNoValue);
    EXPECT_EQ(ValueOfElement(state, nullptr), kNoValue);
    StoreInputValue(state, {&x, 4, 0});
    StoreInputValue(state, {&x, 6, 0});
    EXPECT_EQ(ValueOfElement(state, &x), 6);
    StoreInputValue(state, {nullptr, 9, 0});
    EXPECT_EQ(state.values.size(), 1u);
}

TEST_F(DecodeContactTest, WithoutContactCollectionsOnlyAnEmptyFrameEverCloses) {
    HIDElement count = field(1, 0x0D, 0x54, 0, 10);
    StoreInputValue(state, {&count, 3, 0});
    DispatchTouches(state);
    DispatchTouches(state);
    EXPECT_THAT(describeRecordedCalls(), IsEmpty());
    StoreInputValue(state, {&count, 0, 0});
    DispatchTouches(state);
    EXPECT_THAT(describeRecordedCalls(), ElementsAre("frame 0x01200000"));
}

TEST_F(DecodeContactTest, ZeroCountBeforeAnyContactWasHandedOnStartsANewFrame) {
    HIDElement count = field(1, 0x0D, 0x54, 0, 10);
    HIDElement finger = collection(HIDCollectionType::Logical, {});
    state.contactCollections = {&finger, &finger};
    StoreInputValue(state, {&count, 8, 0});
    StoreInputValue(state, {&count, 0, 0});
    EXPECT_EQ(state.expectedContactCount, 0);
    DispatchTouches(state);
    EXPECT_THAT(describeRecordedCalls(), ElementsAre("frame 0x01200000"));
}

}  // namespace
}  // namespace mivu::test
