/*
 * Checks one set of HID rules against whichever backend the harness type supplies. The fixture
 * plugs in and opens a touchscreen, then parses the same descriptor a second time into a layout of
 * its own. Tests encode reports from that layout, send them through the harness and compare what
 * callbacks, queues and the value getter hand back. The two element trees are separate objects
 * matched by cookie, so the helpers translate between them before a pointer is passed to the
 * device or to the encoder. Work due on a later turn of the run loop shows only after the harness
 * has settled.
 */
#pragma once

// The HID facility's contract (platform/HID.h) as tests that run against every backend: each
// backend's test program instantiates the suite with a harness of its own:
//
//   struct Harness {
//       platform::HIDFacility& facility();
//       platform::RunLoop& loop();
//       // Connects a device with this descriptor; it is present (not open) on return.
//       platform::HIDDeviceRef plug(const std::vector<uint8_t>& descriptor);
//       void unplug(const platform::HIDDeviceRef& device);
//       // The device sends one input report; on return it has delivered or dropped it.
//       void send(const platform::HIDDeviceRef& device, const std::vector<uint8_t>& report);
//       // Runs the work that is due, without moving the clock.
//       void settle();
//       // Every feature report the device received, as sent (report ID first).
//       std::vector<std::vector<uint8_t>> featureReports(const platform::HIDDeviceRef& device);
//   };

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/HID.h"
#include "platform/HIDUsages.h"
#include "platform/RunLoop.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/ReportCodec.h"
#include "support/TestData.h"

namespace mivu::platform::contract {

namespace usage = hid_usage;

// The 3M touchscreen: contacts in input report 0x10, Device Mode and Device Identifier in
// feature report 0x11.
inline const std::string k3MDescriptor = "3m_0596_0500.rdesc.txt";
inline constexpr uint32_t kTouchReport = 0x10;

// The three-button relative mouse of HID 1.11, appendix E.10 (no report IDs).
inline const std::vector<uint8_t> kBootMouseDescriptor = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// A delivered value reduced to cookie and number. Without the element pointer and the time stamp,
// values from the device's tree compare equal to expectations built from the parsed layout.
struct Seen {
    uint32_t cookie;
    int64_t value;
    bool operator==(const Seen&) const = default;
};

// Every test starts with the touchscreen open exactly once and must leave one open for TearDown to
// close. The tests write `this->` throughout because the fixture is a dependent base class, whose
// members plain names would not find.
template <typename Harness>
class HIDContractTest : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, so the tests use the device and the five element
    // pointers without checking them again.
    void SetUp() override {
        device = harness.plug(mivu::test::realDescriptor(k3MDescriptor));
        ASSERT_TRUE(device);
        ASSERT_EQ(device->open(kIOHIDOptionsTypeNone), kIOReturnSuccess);
        // Parsed apart from the device, so that expected values come from the descriptor and not
        // from what the backend under test reports about itself.
        auto parsed = hid::parseReportDescriptor(mivu::test::realDescriptor(k3MDescriptor));
        ASSERT_TRUE(parsed);
        layout = std::make_shared<hid::ElementTree>(std::move(*parsed));
        tip = input(usage::kUsagePageDigitizers, usage::kUsageTipSwitch);
        contactID = input(usage::kUsagePageDigitizers, usage::kUsageContactIdentifier);
        x = input(usage::kUsagePageGenericDesktop, usage::kUsageX);
        y = input(usage::kUsagePageGenericDesktop, usage::kUsageY);
        contactCount = input(usage::kUsagePageDigitizers, usage::kUsageContactCount);
        ASSERT_TRUE(tip && contactID && x && y && contactCount);
    }
    // GoogleTest calls this even after SetUp failed, when the device may be null. The single close
    // balances the open in SetUp.
    void TearDown() override {
        if (device) device->close();
    }

    // The device's own element with the cookie of this element of the parsed layout.
    const HIDElement* own(const HIDElement* element) const {
        // Cookies count from 1 in the order of the element list, so cookie 5 is found at index 4.
        // This relies on the device listing all its elements in the same order as the parser. The
        // pointer is used after this list is gone, so the device has to keep the elements alive.
        auto elements = device->copyMatchingElements();
        return elements ? (*elements)[element->cookie - 1] : nullptr;
    }
    // Searches the layout in order and returns the device's counterpart of the first match. Where
    // a usage occurs more than once in the touch report, the first occurrence is the one the tests
    // fill in. Null means no match, which SetUp turns into a failure.
    const HIDElement* input(uint32_t page, uint32_t use) const {
        for (const HIDElement* element : layout->elements()) {
            if (element->isInput() && element->reportID == kTouchReport &&
                element->usagePage == page && element->usage == use) {
                return own(element);
            }
        }
        return nullptr;
    }
    // Searches all feature reports, not one report ID, and only on the digitizer page. Callers
    // check for null themselves, since SetUp doesn't look up any feature element.
    const HIDElement* feature(uint32_t use) const {
        for (const HIDElement* element : layout->elements()) {
            if (element->type == HIDElementType::Feature &&
                element->usagePage == usage::kUsagePageDigitizers && element->usage == use) {
                return own(element);
            }
        }
        return nullptr;
    }
    // The inverse of own(): takes a device element and returns the layout's element with the same
    // cookie. The encoder works on the layout, so it has to be given that tree's elements.
    const HIDElement* layoutOf(const HIDElement* element) const {
        return layout->elements()[element->cookie - 1];
    }
    // Encodes one touching contact with ID 1 at the given position and a contact count of 1.
    // Fields not listed are left to the encoder, and expectedValues() counts on their being 0.
    std::vector<uint8_t> touchReport(int64_t xValue, int64_t yValue = 100) {
        std::vector<hid::ElementValue> values{{layoutOf(tip), 1},
                                              {layoutOf(contactID), 1},
                                              {layoutOf(x), xValue},
                                              {layoutOf(y), yValue},
                                              {layoutOf(contactCount), 1}};
        auto report = hid::encodeReport(*layout, hid::ReportType::Input, kTouchReport, values);
        // Not an ASSERT, because GoogleTest's fatal assertions work only in functions returning
        // void. A failed encoding is recorded as a failure and the test goes on with an empty
        // report.
        EXPECT_TRUE(report) << report.error();
        return report ? *report : std::vector<uint8_t>{};
    }
    // The non-constant input elements of the touch report in report order, with 0 for the
    // fields not named.
    std::vector<Seen> expectedValues(std::vector<std::pair<const HIDElement*, int64_t>> given) {
        // Elements are matched by cookie, so callers may name the device's elements although the
        // loop walks the layout's. For example, {x, 1234} puts 1234 at x's place in the report,
        // wherever that is, and the order of the given pairs doesn't matter.
        std::vector<Seen> expected;
        for (const HIDElement* element :
             layout->report(hid::ReportType::Input, kTouchReport)->elements) {
            if (element->isConstant()) continue;
            int64_t value = 0;
            for (const auto& [named, v] : given) {
                if (named->cookie == element->cookie) value = v;
            }
            expected.push_back({element->cookie, value});
        }
        return expected;
    }
    // Adds constant elements too, while expectedValues() leaves them out. Tests comparing the two
    // therefore also require that padding never enters a queue. The queue is returned stopped; the
    // caller starts it.
    std::shared_ptr<HIDQueue> queueOfTouchReport(int depth) {
        auto queue = device->createQueue(depth);
        for (const HIDElement* element :
             layout->report(hid::ReportType::Input, kTouchReport)->elements) {
            queue->addElement(*own(element));
        }
        return queue;
    }
    // Takes values until the queue reports none left, so it empties the queue: a second call
    // returns only what arrived in between.
    static std::vector<Seen> drain(HIDQueue& queue) {
        std::vector<Seen> taken;
        while (auto value = queue.copyNextValue()) {
            taken.push_back({value->element->cookie, value->integerValue});
        }
        return taken;
    }

    // Declared first and so destroyed last: the device reference below is released while the
    // facility and run loop behind it still exist.
    Harness harness;
    HIDDeviceRef device;
    std::shared_ptr<hid::ElementTree> layout;
    // These point into the device's own element tree, as callbacks and queues do, and can be
    // passed straight to the device. Use layoutOf() before handing one to the encoder.
    const HIDElement* tip = nullptr;
    const HIDElement* contactID = nullptr;
    const HIDElement* x = nullptr;
    const HIDElement* y = nullptr;
    const HIDElement* contactCount = nullptr;
};

TYPED_TEST_SUITE_P(HIDContractTest);

// Registers all three kinds of input callback at once, so that one report shows their order
// relative to each other as well as their contents.
TYPED_TEST_P(HIDContractTest, ValuesInCookieOrderThenTheReportsValuesThenTheRawReport) {
    std::vector<Seen> values;
    std::vector<std::string> order;
    RunLoop& loop = this->harness.loop();
    std::vector<double> stamps;
    this->device->registerInputValueCallback([&](IOReturn result, const HIDValue& value) {
        EXPECT_EQ(result, kIOReturnSuccess);
        stamps.push_back(value.timestamp);
        values.push_back({value.element->cookie, value.integerValue});
        // Consecutive value callbacks collapse into one entry. A value arriving after one of the
        // other callbacks would add a second "values" and break the three-entry match at the end.
        if (order.empty() || order.back() != "values") order.push_back("values");
    });
    std::vector<Seen> reportValues;
    this->device->registerInputReportValuesCallback(
        [&](IOReturn, const HIDInputReportValues& report) {
            EXPECT_EQ(report.reportID, kTouchReport);
            for (const auto& value : report.values) {
                reportValues.push_back({value.element->cookie, value.integerValue});
            }
            order.push_back("report values");
        });
    std::vector<uint8_t> raw;
    this->device->registerInputReportCallback(
        [&](IOReturn, uint32_t reportID, std::span<const uint8_t> report) {
            EXPECT_EQ(reportID, kTouchReport);
            raw.assign(report.begin(), report.end());
            order.push_back("raw");
        });

    auto report = this->touchReport(1234, 4321);
    // The clock is read on both sides of the send. The stamp has to lie between the two readings,
    // which holds for a real clock that moves as well as for one that stands still.
    double before = loop.now();
    this->harness.send(this->device, report);
    double after = loop.now();
    // One time stamp for the whole report, the run loop's clock at its delivery.
    ASSERT_FALSE(stamps.empty());
    // Exact equality of doubles is intended: the clock is to be read once per report, not once per
    // value.
    EXPECT_THAT(stamps, ::testing::Each(stamps.front()));
    EXPECT_GE(stamps.front(), before);
    EXPECT_LE(stamps.front(), after);
    auto expected = this->expectedValues({{this->tip, 1},
                                          {this->contactID, 1},
                                          {this->x, 1234},
                                          {this->y, 4321},
                                          {this->contactCount, 1}});
    EXPECT_EQ(values, expected);
    EXPECT_EQ(reportValues, expected);
    EXPECT_EQ(raw, report);
    EXPECT_THAT(order, ::testing::ElementsAre("values", "report values", "raw"));
}

// Sends the same report twice and expects twice the callbacks, so a backend must not filter out
// values equal to the previous ones. The check that the first count is above 0 keeps 0 == 2 * 0
// from passing.
TYPED_TEST_P(HIDContractTest, UnchangedValuesAreDeliveredWithEveryReport) {
    size_t values = 0;
    this->device->registerInputValueCallback([&](IOReturn, const HIDValue&) { ++values; });
    this->harness.send(this->device, this->touchReport(500));
    size_t perReport = values;
    this->harness.send(this->device, this->touchReport(500));
    EXPECT_GT(perReport, 0u);
    EXPECT_EQ(values, 2 * perReport);
}

// Each value callback takes one value from the queue and compares it with its own. A value queued
// only after its callback would leave the queue empty here and count as a mismatch. A queue filled
// with the whole report beforehand also passes.
TYPED_TEST_P(HIDContractTest, EachValueReachesTheQueueBeforeTheValueCallback) {
    auto queue = this->queueOfTouchReport(1000);
    queue->start();
    int mismatches = 0, values = 0;
    this->device->registerInputValueCallback([&](IOReturn, const HIDValue& value) {
        ++values;
        auto queued = queue->copyNextValue();
        if (!queued || queued->element != value.element ||
            queued->integerValue != value.integerValue) {
            ++mismatches;
        }
    });
    this->harness.send(this->device, this->touchReport(777));
    EXPECT_GT(values, 0);
    EXPECT_EQ(mismatches, 0);
}

TYPED_TEST_P(HIDContractTest, QueueSignalsOnALaterTurnAndHandsOutItsValuesInOrder) {
    auto queue = this->queueOfTouchReport(1000);
    int signals = 0;
    int signalsDuringDelivery = 0;
    queue->registerValueAvailableCallback([&](IOReturn result) {
        EXPECT_EQ(result, kIOReturnSuccess);
        ++signals;
    });
    // Adds up the signals seen by the time the raw report arrives, the last step of a delivery. A
    // signal raised while the values were being queued would make the sum nonzero.
    this->device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { signalsDuringDelivery += signals; });
    queue->start();
    this->harness.send(this->device, this->touchReport(100));
    this->harness.settle();
    // Checked before the second send, since by then one signal has been counted and the next raw
    // callback would add it to the sum.
    EXPECT_EQ(signalsDuringDelivery, 0);
    EXPECT_EQ(signals, 1);
    this->harness.send(this->device, this->touchReport(200));
    this->harness.settle();
    auto expected = this->expectedValues({{this->tip, 1},
                                          {this->contactID, 1},
                                          {this->x, 100},
                                          {this->y, 100},
                                          {this->contactCount, 1}});
    auto second = this->expectedValues({{this->tip, 1},
                                        {this->contactID, 1},
                                        {this->x, 200},
                                        {this->y, 100},
                                        {this->contactCount, 1}});
    // Nothing was taken between the two reports, so the queue holds both, older first. Whether a
    // queue that already has values signals again is left open, hence only "at least 1" below.
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(this->drain(*queue), expected);
    EXPECT_GE(signals, 1);
}

// Uses distinct x values so that each result tells which report it came from: 10 is sent before
// the start and must be lost, 20 comes after it and must be the only value.
TYPED_TEST_P(HIDContractTest, QueueTakesOnlyItsElementsOnlyWhileStartedAndDropsWhenFull) {
    auto queue = this->device->createQueue(1000);
    queue->addElement(*this->x);
    EXPECT_TRUE(queue->containsElement(*this->x));
    EXPECT_FALSE(queue->containsElement(*this->y));
    this->harness.send(this->device, this->touchReport(10));
    this->harness.settle();
    EXPECT_EQ(queue->copyNextValue(), std::nullopt) << "not started";
    queue->start();
    this->harness.send(this->device, this->touchReport(20));
    this->harness.settle();
    EXPECT_THAT(this->drain(*queue), ::testing::ElementsAre(Seen{this->x->cookie, 20}));

    // Room for three values and two reports sent without draining. The first three values of the
    // report with x = 30 stay; the rest of it and the whole report with x = 40 are dropped. When
    // full, a queue keeps the oldest values and refuses new ones.
    auto small = this->queueOfTouchReport(3);
    small->start();
    this->harness.send(this->device, this->touchReport(30));
    this->harness.send(this->device, this->touchReport(40));
    this->harness.settle();
    auto all = this->expectedValues({{this->tip, 1},
                                     {this->contactID, 1},
                                     {this->x, 30},
                                     {this->y, 100},
                                     {this->contactCount, 1}});
    EXPECT_EQ(this->drain(*small), std::vector<Seen>(all.begin(), all.begin() + 3));
}

TYPED_TEST_P(HIDContractTest, ReportThatDoesNotDecodeIsDroppedWhole) {
    // Sent before any callback is registered: it sets a known current value without adding to the
    // count of calls.
    this->harness.send(this->device, this->touchReport(321));
    auto good = this->touchReport(999);
    int calls = 0;
    this->device->registerInputValueCallback([&](IOReturn, const HIDValue&) { ++calls; });
    this->device->registerInputReportValuesCallback(
        [&](IOReturn, const HIDInputReportValues&) { ++calls; });
    this->device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { ++calls; });
    // Three ways to fail: an ID the test expects to be unknown, a touch report cut to its first 8
    // bytes, and an ID that belongs to a feature report, not an input report. None may reach a
    // callback or change x from 321; the cut report was encoded with 999 so that a partial update
    // could show.
    for (const auto& bytes : {std::vector<uint8_t>{0x42, 0x01, 0x02, 0x03},
                              std::vector<uint8_t>(good.begin(), good.begin() + 8),
                              std::vector<uint8_t>{0x11, 0x02, 0x00}}) {
        this->harness.send(this->device, bytes);
        EXPECT_EQ(calls, 0) << bytes.size() << " bytes";
        EXPECT_EQ(this->device->getValue(*this->x)->integerValue, 321);
    }
}

// Opens are counted. SetUp's open and the one here make two, so the first close leaves the device
// delivering and the second ends it. A further close is an error, and reading a value then gives
// nothing.
TYPED_TEST_P(HIDContractTest, NothingIsDeliveredAfterTheLastClose) {
    int calls = 0;
    this->device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { ++calls; });
    ASSERT_EQ(this->device->open(0), kIOReturnSuccess);
    ASSERT_EQ(this->device->close(), kIOReturnSuccess);
    this->harness.send(this->device, this->touchReport(1));
    EXPECT_EQ(calls, 1) << "one open still in force";
    ASSERT_EQ(this->device->close(), kIOReturnSuccess);
    EXPECT_EQ(this->device->close(), kIOReturnNotOpen);
    EXPECT_EQ(this->device->getValue(*this->x), std::nullopt);
    ASSERT_EQ(this->device->open(0), kIOReturnSuccess) << "for TearDown";
}

// One field can't be sent alone, so each write sends its whole report. Mode 2 goes out as 11 02
// 00; identifier 7 then goes out as 11 02 07, still carrying the mode written before.
TYPED_TEST_P(HIDContractTest, FeatureWriteSendsTheWholeReportWithTheOtherFieldsCurrentValues) {
    const HIDElement* mode = this->feature(usage::kUsageDeviceMode);
    const HIDElement* identifier = this->feature(usage::kUsageDeviceIdentifier);
    ASSERT_TRUE(mode && identifier);
    EXPECT_EQ(this->device->setValue(*mode, 2), kIOReturnSuccess);
    EXPECT_EQ(this->device->setValue(*identifier, 7), kIOReturnSuccess);
    // Input elements can't be written. The exact match on two reports below also shows that this
    // refused write sent nothing to the device.
    EXPECT_EQ(this->device->setValue(*this->x, 1), kIOReturnBadArgument);
    EXPECT_THAT(this->harness.featureReports(this->device),
                ::testing::ElementsAre(std::vector<uint8_t>{0x11, 0x02, 0x00},
                                       std::vector<uint8_t>{0x11, 0x02, 0x07}));
    EXPECT_EQ(this->device->getValue(*mode)->integerValue, 2);
}

TYPED_TEST_P(HIDContractTest, DescriptorWithoutReportIDsDeliversSignedValuesAndReportID0) {
    auto mouse = this->harness.plug(kBootMouseDescriptor);
    ASSERT_EQ(mouse->open(0), kIOReturnSuccess);
    std::vector<std::pair<uint32_t, int64_t>> values;
    mouse->registerInputValueCallback([&](IOReturn, const HIDValue& value) {
        values.push_back(
            {value.element->usagePage << 16 | value.element->usage, value.integerValue});
    });
    // Starts at a value the callback must overwrite, so that a callback that never came isn't
    // mistaken for report ID 0.
    uint32_t reportID = 99;
    mouse->registerInputReportCallback(
        [&](IOReturn, uint32_t id, std::span<const uint8_t>) { reportID = id; });
    // No ID byte comes first, so data starts at byte 0. 0x05 is binary 101: buttons 1 and 3 down,
    // button 2 up. 0x07 is x = 7, and 0xFB read as a signed byte is 251 - 256 = -5. The unused
    // bits of the first byte produce no value.
    this->harness.send(mouse, std::vector<uint8_t>{0x05, 0x07, 0xFB});
    using Pair = std::pair<uint32_t, int64_t>;
    EXPECT_THAT(values, ::testing::ElementsAre(Pair{0x90001, 1}, Pair{0x90002, 0}, Pair{0x90003, 1},
                                               Pair{0x10030, 7}, Pair{0x10031, -5}));
    EXPECT_EQ(reportID, 0u);
    // TearDown closes only the touchscreen, so a device opened by a test is closed by that test.
    mouse->close();
}

// The touchscreen from SetUp is connected before the manager exists, so this covers devices
// already present as well as later arrivals.
TYPED_TEST_P(HIDContractTest, ManagerReportsWhatIsPresentOnALaterTurnThenArrivalsAndRemovals) {
    auto manager = this->harness.facility().createManager();
    manager->setDeviceMatching({{usage::kUsagePageDigitizers, usage::kUsageTouchScreen}});
    std::vector<std::string> seen;
    std::vector<HIDDeviceRef> matched;
    manager->registerDeviceMatchingCallback([&](IOReturn, HIDManager*, const HIDDeviceRef& d) {
        seen.push_back("matched");
        matched.push_back(d);
    });
    manager->registerDeviceRemovalCallback([&](IOReturn, HIDManager*, const HIDDeviceRef& d) {
        // The reference passed on removal must equal the one passed on matching, so that a client
        // can find its own record of the device.
        seen.push_back(d == matched.back() ? "removed second" : "removed other");
    });
    ASSERT_EQ(manager->open(0), kIOReturnSuccess);
    // Opening must not call back from inside open(); the device already present is reported when
    // the loop runs next.
    EXPECT_TRUE(seen.empty());
    this->harness.settle();
    EXPECT_THAT(seen, ::testing::ElementsAre("matched"));
    EXPECT_EQ(matched.front(), this->device);

    this->harness.plug(kBootMouseDescriptor);  // no touchscreen
    auto second = this->harness.plug(mivu::test::realDescriptor(k3MDescriptor));
    this->harness.settle();
    EXPECT_THAT(seen, ::testing::ElementsAre("matched", "matched"));
    EXPECT_EQ(matched.back(), second);
    this->harness.unplug(second);
    this->harness.settle();
    EXPECT_THAT(seen, ::testing::ElementsAre("matched", "matched", "removed second"));
    // Three devices were plugged in. The mouse never matched and the second touchscreen is gone,
    // which leaves the one from SetUp.
    EXPECT_EQ(manager->copyDevices().size(), 1u);
}

// Every test above has to be listed here as well. GoogleTest stops the program at startup if a
// defined test is left out.
REGISTER_TYPED_TEST_SUITE_P(HIDContractTest,
                            ValuesInCookieOrderThenTheReportsValuesThenTheRawReport,
                            UnchangedValuesAreDeliveredWithEveryReport,
                            EachValueReachesTheQueueBeforeTheValueCallback,
                            QueueSignalsOnALaterTurnAndHandsOutItsValuesInOrder,
                            QueueTakesOnlyItsElementsOnlyWhileStartedAndDropsWhenFull,
                            ReportThatDoesNotDecodeIsDroppedWhole,
                            NothingIsDeliveredAfterTheLastClose,
                            FeatureWriteSendsTheWholeReportWithTheOtherFieldsCurrentValues,
                            DescriptorWithoutReportIDsDeliversSignedValuesAndReportID0,
                            ManagerReportsWhatIsPresentOnALaterTurnThenArrivalsAndRemovals);

}  // namespace mivu::platform::contract
