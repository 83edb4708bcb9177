/*
 * Checks a simulated HID device from opening to release: decoding input reports into callbacks and
 * queues, writing features, replaying scheduled reports, and answering properties. The fixture
 * plugs in one touchscreen, opens it and looks up elements in its descriptor tree, which the
 * helpers use to encode reports and to predict the decoded values. Callbacks registered on the
 * device run inside sendReport, while a queue signals on a later turn of the run loop. Delivery
 * needs the device to be both plugged in and open, and a feature write that is accepted or fails
 * with a configured result is recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SimHIDFixture.h"

namespace mivu::platform::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ReportType = hid::ReportType;

// The parts of a delivered value worth comparing, copied out so that they do not depend on the
// value or its element afterwards. The cookie stands in for the element, and the defaulted
// comparison lets whole vectors be checked at once.
struct Seen {
    uint32_t cookie;
    int64_t value;
    double timestamp;
    bool operator==(const Seen&) const = default;
};

// The 3M touchscreen, open, with the elements of its first contact collection at hand.
class SimHIDDeviceTest : public SimHIDFixture {
  protected:
    void SetUp() override {
        device = plug(k3M, at(0x14200000));
        // Opened once here, so tests that count opens start from 1.
        ASSERT_EQ(device->open(kIOHIDOptionsTypeNone), kIOReturnSuccess);
        const auto& tree = device->tree();
        tip = findInput(tree, k3MTouchReport, kDigitizers, 0x42);
        contactID = findInput(tree, k3MTouchReport, kDigitizers, 0x51);
        x = findInput(tree, k3MTouchReport, kGenericDesktop, 0x30);
        y = findInput(tree, k3MTouchReport, kGenericDesktop, 0x31);
        contactCount = findInput(tree, k3MTouchReport, kDigitizers, 0x54);
        mode = findElement(tree, HIDElementType::Feature, kDigitizers, 0x52);
        identifier = findElement(tree, HIDElementType::Feature, kDigitizers, 0x53);
        // Guards the helpers below, which use these pointers without checking them for null.
        ASSERT_TRUE(tip && contactID && x && y && contactCount && mode && identifier);
    }

    // One touch report: the first contact at (xValue, yValue), everything else 0.
    std::vector<uint8_t> touchReport(int64_t xValue, int64_t yValue = 100) {
        // The tip, contact ID and contact count are 1 in every report made here, so tests tell
        // reports apart by position. Encoding reads device->tree(), so the device must still be
        // held when this is called.
        return encode(device->tree(), ReportType::Input, k3MTouchReport,
                      {{tip, 1}, {contactID, 1}, {x, xValue}, {y, yValue}, {contactCount, 1}});
    }

    // The non-constant input elements of the touch report, in report order, with 0 for the
    // fields not named in `values`.
    std::vector<Seen> expectedValues(const std::map<const HIDElement*, int64_t>& values,
                                     double time) {
        std::vector<Seen> expected;
        const auto* layout = device->tree().report(ReportType::Input, k3MTouchReport);
        for (const HIDElement* element : layout->elements) {
            // Constant elements take up room in the report but carry no value, so the device
            // delivers nothing for them.
            if (element->isConstant()) continue;
            auto given = values.find(element);
            // Fields that are not named must still be expected with 0, because the device reports
            // all of them and not just those that changed.
            expected.push_back({element->cookie, given == values.end() ? 0 : given->second, time});
        }
        return expected;
    }

    // Makes a queue that is not yet started; the caller has to start it before a report can fill
    // it. Constant elements are added as well, which does no harm since they give no values.
    std::shared_ptr<HIDQueue> queueOfTouchReport(int depth) {
        auto queue = device->createQueue(depth);
        const auto* layout = device->tree().report(ReportType::Input, k3MTouchReport);
        for (const HIDElement* element : layout->elements) queue->addElement(*element);
        return queue;
    }

    std::vector<Seen> drain(HIDQueue& queue) {
        std::vector<Seen> taken;
        // Takes values out until the queue answers with no value, so the queue is empty
        // afterwards.
        while (auto value = queue.copyNextValue()) {
            taken.push_back({value->element->cookie, value->integerValue, value->timestamp});
        }
        return taken;
    }

    std::shared_ptr<SimHIDDevice> device;
    // These point into the device's element tree and are not owned by the fixture.
    const HIDElement* tip = nullptr;
    const HIDElement* contactID = nullptr;
    const HIDElement* x = nullptr;
    const HIDElement* y = nullptr;
    const HIDElement* contactCount = nullptr;
    const HIDElement* mode = nullptr;
    const HIDElement* identifier = nullptr;
};

TEST_F(SimHIDDeviceTest, DeliversEveryInputValueOfTheReportInCookieOrderThenTheRawReport) {
    // Moves the clock off zero, so that a timestamp taken from the loop differs from one that was
    // left unset.
    loop->advance(2.5);
    std::vector<Seen> values;
    device->registerInputValueCallback([&](IOReturn result, const HIDValue& value) {
        EXPECT_EQ(result, kIOReturnSuccess);
        values.push_back({value.element->cookie, value.integerValue, value.timestamp});
    });
    std::vector<uint8_t> rawReport;
    uint32_t rawReportID = 0;
    size_t valuesBeforeRawReport = 0;
    device->registerInputReportCallback(
        [&](IOReturn, uint32_t reportID, std::span<const uint8_t> report) {
            rawReportID = reportID;
            // The span is just a view of the report, so the bytes are copied for the check after
            // the call.
            rawReport.assign(report.begin(), report.end());
            // Equal to the final count only if all values arrived before the raw report.
            valuesBeforeRawReport = values.size();
        });

    auto report = touchReport(1234, 4321);
    // The loop is not run after this, so the checks below also show that the callbacks ran inside
    // the call.
    ASSERT_TRUE(device->sendReport(report));

    EXPECT_EQ(
        values,
        expectedValues({{tip, 1}, {contactID, 1}, {x, 1234}, {y, 4321}, {contactCount, 1}}, 2.5));
    EXPECT_EQ(rawReportID, k3MTouchReport);
    EXPECT_EQ(rawReport, report);
    EXPECT_EQ(valuesBeforeRawReport, values.size());
}

TEST_F(SimHIDDeviceTest, ReportValuesCallbackGetsEachReportOnceAfterItsValuesBeforeTheRawReport) {
    loop->advance(1.5);
    std::vector<std::string> order;
    std::vector<Seen> values;
    device->registerInputValueCallback([&](IOReturn, const HIDValue& value) {
        values.push_back({value.element->cookie, value.integerValue, value.timestamp});
        // Folds a run of values into one entry, which keeps the expected order independent of how
        // many elements the report has. The second report starts a new entry because "raw report"
        // comes before it.
        if (order.empty() || order.back() != "value") order.push_back("value");
    });
    std::vector<std::vector<Seen>> reports;
    std::vector<uint32_t> reportIDs;
    device->registerInputReportValuesCallback(
        [&](IOReturn result, const HIDInputReportValues& report) {
            EXPECT_EQ(result, kIOReturnSuccess);
            EXPECT_EQ(report.timestamp, 1.5);
            order.push_back("report values");
            reportIDs.push_back(report.reportID);
            auto& seen = reports.emplace_back();
            for (const HIDValue& value : report.values) {
                seen.push_back({value.element->cookie, value.integerValue, value.timestamp});
            }
        });
    device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { order.push_back("raw report"); });

    ASSERT_TRUE(device->sendReport(touchReport(1234, 4321)));
    ASSERT_TRUE(device->sendReport(touchReport(99, 88)));

    EXPECT_THAT(order, ElementsAre("value", "report values", "raw report", "value", "report values",
                                   "raw report"));
    ASSERT_EQ(reports.size(), 2u);
    // Joining both reports must give the same sequence as the single-value callback saw, so
    // neither route drops, repeats or reorders a value.
    std::vector<Seen> both = reports[0];
    both.insert(both.end(), reports[1].begin(), reports[1].end());
    EXPECT_EQ(both, values);
    EXPECT_EQ(reports[1],
              expectedValues({{tip, 1}, {contactID, 1}, {x, 99}, {y, 88}, {contactCount, 1}}, 1.5));
    EXPECT_THAT(reportIDs, ElementsAre(k3MTouchReport, k3MTouchReport));
}

TEST_F(SimHIDDeviceTest, ReportValuesCallbackAloneSeesTheWholeReportAndCanBeRemoved) {
    int reports = 0;
    device->registerInputReportValuesCallback([&](IOReturn, const HIDInputReportValues& report) {
        ++reports;
        // No values and no time are given because just the number of non-constant elements is
        // wanted.
        EXPECT_EQ(report.values.size(), expectedValues({}, 0).size());
    });
    ASSERT_TRUE(device->sendReport(touchReport(10)));
    // An empty function takes the callback away; the second report is still accepted but no longer
    // counted.
    device->registerInputReportValuesCallback({});
    ASSERT_TRUE(device->sendReport(touchReport(20)));
    EXPECT_EQ(reports, 1);
}

TEST_F(SimHIDDeviceTest, QueueSignalsOnTheNextTurnOnceForEverythingEnqueued) {
    auto queue = queueOfTouchReport(1000);
    int signals = 0;
    queue->registerValueAvailableCallback([&](IOReturn result) {
        EXPECT_EQ(result, kIOReturnSuccess);
        ++signals;
    });
    queue->start();
    loop->advance(1);
    ASSERT_TRUE(device->sendReport(touchReport(100)));
    ASSERT_TRUE(device->sendReport(touchReport(200)));
    // The values are queued already, but the signal waits for the loop, so the second report joins
    // the first under one signal.
    EXPECT_EQ(signals, 0);
    loop->runPending();
    EXPECT_EQ(signals, 1);

    auto first =
        expectedValues({{tip, 1}, {contactID, 1}, {x, 100}, {y, 100}, {contactCount, 1}}, 1);
    auto second =
        expectedValues({{tip, 1}, {contactID, 1}, {x, 200}, {y, 100}, {contactCount, 1}}, 1);
    // The queue keeps the two reports apart and in order; a newer value does not replace an older
    // one of the same element.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(drain(*queue), first);

    // A signal that has been delivered does not block the next one.
    ASSERT_TRUE(device->sendReport(touchReport(300)));
    loop->runPending();
    EXPECT_EQ(signals, 2);
}

TEST_F(SimHIDDeviceTest, QueueTakesOnlyItsElementsAndOnlyWhileStarted) {
    auto queue = device->createQueue(1000);
    queue->addElement(*x);
    EXPECT_TRUE(queue->containsElement(*x));
    EXPECT_FALSE(queue->containsElement(*y));
    int signals = 0;
    queue->registerValueAvailableCallback([&](IOReturn) { ++signals; });

    // Sent before the queue was started. The final drain shows 20 and not 10, so values from
    // before the start are not handed over later.
    ASSERT_TRUE(device->sendReport(touchReport(10)));
    loop->runPending();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(queue->copyNextValue(), std::nullopt);

    queue->start();
    ASSERT_TRUE(device->sendReport(touchReport(20)));
    loop->runPending();
    EXPECT_EQ(signals, 1);
    // The clock has not been advanced in this test, hence the timestamp 0.
    EXPECT_THAT(drain(*queue), ElementsAre(Seen{x->cookie, 20, 0}));
}

TEST_F(SimHIDDeviceTest, StoppingAQueueDropsWhatIsQueuedAndItsSignal) {
    auto queue = queueOfTouchReport(1000);
    int signals = 0;
    queue->registerValueAvailableCallback([&](IOReturn) { ++signals; });
    queue->start();
    ASSERT_TRUE(device->sendReport(touchReport(10)));
    // Stops between the report and the turn on which the signal was due, so both the queued values
    // and the pending signal have to be dropped.
    queue->stop();
    loop->runPending();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(queue->copyNextValue(), std::nullopt);
}

TEST_F(SimHIDDeviceTest, QueueOutlivingItsDeviceKeepsItsValuesReadable) {
    auto queue = queueOfTouchReport(1000);
    queue->start();
    int signals = 0;
    queue->registerValueAvailableCallback([&](IOReturn) { ++signals; });
    ASSERT_TRUE(device->sendReport(touchReport(42)));
    // Unplugging comes before the release so that the facility gives up the device too and the
    // queue is what remains.
    facility.unplug(device);
    device.reset();
    loop->runPending();
    EXPECT_EQ(signals, 1);
    auto values = drain(*queue);
    ASSERT_FALSE(values.empty());
    // The element is still read after the device was let go, both inside drain and through tip, so
    // the elements have to live as long as the queue.
    EXPECT_EQ(values.front().cookie, tip->cookie);
}

TEST_F(SimHIDDeviceTest, DeviceOutlivingItsQueueDeliversToTheRest) {
    auto queue = queueOfTouchReport(1000);
    queue->start();
    queue->registerValueAvailableCallback([](IOReturn) { FAIL() << "released queue signalled"; });
    ASSERT_TRUE(device->sendReport(touchReport(1)));
    // Released while its signal is pending; the loop must then skip it and not call into a queue
    // that is gone.
    queue.reset();
    loop->runPending();
    int values = 0;
    device->registerInputValueCallback([&](IOReturn, const HIDValue&) { ++values; });
    EXPECT_TRUE(device->sendReport(touchReport(2)));
    EXPECT_GT(values, 0);
}

TEST_F(SimHIDDeviceTest, NothingIsDeliveredUnlessOpenAndPluggedIn) {
    // Three ways to miss one of the conditions for delivery: opened and closed again, opened and
    // then unplugged, or plugged in but not opened.
    enum class Setup { ClosedAgain, Unplugged, NeverOpened };
    for (Setup setup : {Setup::ClosedAgain, Setup::Unplugged, Setup::NeverOpened}) {
        auto other = plug(k3M, at(0x14300000));
        if (setup != Setup::NeverOpened) {
            ASSERT_EQ(other->open(0), kIOReturnSuccess);
        }
        if (setup == Setup::ClosedAgain) {
            ASSERT_EQ(other->close(), kIOReturnSuccess);
        }
        if (setup == Setup::Unplugged) facility.unplug(other);
        // The queue can be created, filled and started in each of these states, so its emptiness
        // afterwards comes from the refused report.
        auto queue = other->createQueue(10);
        queue->addElement(*findInput(other->tree(), k3MTouchReport, kGenericDesktop, 0x30));
        queue->start();
        int calls = 0;
        other->registerInputValueCallback([&](IOReturn, const HIDValue&) { ++calls; });
        other->registerInputReportCallback(
            [&](IOReturn, uint32_t, std::span<const uint8_t>) { ++calls; });
        other->registerInputReportValuesCallback(
            [&](IOReturn, const HIDInputReportValues&) { ++calls; });

        // The report is encoded with the fixture's device, which fits because both have the same
        // descriptor. That leaves the state of the other device as the reason for the refusal.
        EXPECT_FALSE(other->sendReport(touchReport(5))) << static_cast<int>(setup);
        loop->runPending();
        EXPECT_EQ(calls, 0) << static_cast<int>(setup);
        EXPECT_EQ(queue->copyNextValue(), std::nullopt) << static_cast<int>(setup);
    }
}

TEST_F(SimHIDDeviceTest, ReportThatDoesNotDecodeIsDroppedWhole) {
    // Sets x to a known 321 first, so the checks below can tell "unchanged" from "reset to 0" and
    // from the 999 in the shortened report.
    ASSERT_TRUE(device->sendReport(touchReport(321)));
    auto good = touchReport(999);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"unknown report ID", {0x42, 0x01, 0x02, 0x03}},
        {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"feature report ID", {static_cast<uint8_t>(k3MModeReport), 0x02, 0x00}},
    };
    int calls = 0;
    device->registerInputValueCallback([&](IOReturn, const HIDValue&) { ++calls; });
    device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { ++calls; });
    device->registerInputReportValuesCallback(
        [&](IOReturn, const HIDInputReportValues&) { ++calls; });
    // A report that fails to decode must have no partial effect: no callback runs and no element
    // changes, even if some of its fields could have been read.
    for (const Case& c : cases) {
        EXPECT_FALSE(device->sendReport(c.bytes)) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
        EXPECT_EQ(device->getValue(*x)->integerValue, 321) << c.name;
    }
}

TEST_F(SimHIDDeviceTest, GetValueGivesTheLatestValueOfOneOfItsOwnElements) {
    // An open device has a value of 0 for an element before any report has arrived.
    EXPECT_EQ(device->getValue(*x)->integerValue, 0);
    loop->advance(0.5);
    ASSERT_TRUE(device->sendReport(touchReport(10)));
    loop->advance(0.5);
    ASSERT_TRUE(device->sendReport(touchReport(20)));
    auto value = device->getValue(*x);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->element, x);
    EXPECT_EQ(value->integerValue, 20);
    // The time of the second report, 0.5 + 0.5, and not the time of the call to getValue.
    EXPECT_EQ(value->timestamp, 1.0);

    auto other = plug(k3M);
    ASSERT_EQ(other->open(0), kIOReturnSuccess);
    // Both devices have the same descriptor and therefore matching cookies, so ownership has to be
    // judged by the element itself.
    EXPECT_EQ(other->getValue(*x), std::nullopt);
    device->close();
    // The last value is not available through a closed device, even though it was read just
    // before.
    EXPECT_EQ(device->getValue(*x), std::nullopt);
}

TEST_F(SimHIDDeviceTest, FeatureWritesAreRecordedWithTheWholeReport) {
    loop->advance(3);
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnSuccess);
    loop->advance(0.25);
    EXPECT_EQ(device->setValue(*identifier, 7), kIOReturnSuccess);

    const auto& writes = device->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].cookie, mode->cookie);
    EXPECT_EQ(writes[0].usagePage, kDigitizers);
    EXPECT_EQ(writes[0].usage, 0x52u);
    EXPECT_EQ(writes[0].reportID, k3MModeReport);
    EXPECT_EQ(writes[0].value, 2);
    // The report ID comes first, then the mode, then the identifier, which is still 0.
    EXPECT_THAT(writes[0].report, ElementsAre(0x11, 0x02, 0x00));
    EXPECT_EQ(writes[0].time, 3.0);
    EXPECT_EQ(writes[0].result, kIOReturnSuccess);
    // The second write carries the mode written before it.
    EXPECT_EQ(writes[1].usage, 0x53u);
    // Both features share a report, so writing the identifier has to send the current mode along;
    // filling in 0 instead would reset the mode on the device.
    EXPECT_THAT(writes[1].report, ElementsAre(0x11, 0x02, 0x07));
    EXPECT_EQ(writes[1].time, 3.25);
    EXPECT_EQ(device->getValue(*mode)->integerValue, 2);
}

TEST_F(SimHIDDeviceTest, FailedWriteAnswersTheConfiguredResultAndChangesNoValue) {
    device->setWriteResult(kIOReturnNotPermitted);
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnNotPermitted);
    EXPECT_EQ(device->setValue(*identifier, 0), kIOReturnNotPermitted);
    ASSERT_EQ(device->writes().size(), 2u);
    // A write that fails with the configured result is still recorded, along with that result.
    EXPECT_EQ(device->writes()[0].result, kIOReturnNotPermitted);
    // The mode byte is 0x00 although 2 was tried before: a failed write must not leak into the
    // reports that follow.
    EXPECT_THAT(device->writes()[1].report, ElementsAre(0x11, 0x00, 0x00));
    EXPECT_EQ(device->getValue(*mode)->integerValue, 0);

    device->setWriteResult(kIOReturnSuccess);
    // The configured result lasts until it is set again; it applied to both earlier writes.
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnSuccess);
    EXPECT_EQ(device->writes().back().result, kIOReturnSuccess);
}

TEST_F(SimHIDDeviceTest, WritesTheDeviceCannotTakeAreRefusedAndNotRecorded) {
    auto other = plug(k3M);
    ASSERT_EQ(other->open(0), kIOReturnSuccess);
    // The same usage as mode but an element of another device, so it is refused for where it
    // belongs and not for its kind.
    const HIDElement* foreignMode =
        findElement(other->tree(), HIDElementType::Feature, kDigitizers, 0x52);
    struct Case {
        const char* name;
        const HIDElement* element;
        IOReturn expected;
    };
    for (const Case& c :
         {Case{"input element", x, kIOReturnBadArgument},
          Case{"collection", device->tree().elements().front(), kIOReturnBadArgument},
          Case{"another device's feature", foreignMode, kIOReturnBadArgument}}) {
        // The device is open and plugged in here, so the refusal is due to the element alone.
        EXPECT_EQ(device->setValue(*c.element, 1), c.expected) << c.name;
    }
    device->close();
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnNotOpen);
    facility.unplug(device);
    // The device is now both closed and unplugged, and the missing device takes precedence over
    // its not being open.
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnNoDevice);
    // Unlike a write with a configured failure, these did not get as far as the record.
    EXPECT_TRUE(device->writes().empty());
}

TEST_F(SimHIDDeviceTest, OpensNestAndTheSeizeOptionIsRecorded) {
    EXPECT_EQ(device->openCount(), 1);
    EXPECT_FALSE(device->isSeized());
    EXPECT_EQ(device->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_EQ(device->openCount(), 2);
    EXPECT_TRUE(device->isSeized());
    EXPECT_EQ(device->close(), kIOReturnSuccess);
    // The first close ends the seizure although one open is still outstanding.
    EXPECT_FALSE(device->isSeized());
    EXPECT_EQ(device->close(), kIOReturnSuccess);
    EXPECT_EQ(device->openCount(), 0);
    // A close without a matching open is an error, and the count does not go below 0.
    EXPECT_EQ(device->close(), kIOReturnNotOpen);
}

TEST_F(SimHIDDeviceTest, ConfiguredOpenFailureLeavesTheDeviceAsItWas) {
    device->setOpenResult(kIOReturnExclusiveAccess);
    EXPECT_EQ(device->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess);
    // Still the 1 from SetUp: a failed open neither adds to the count nor seizes the device.
    EXPECT_EQ(device->openCount(), 1);
    EXPECT_FALSE(device->isSeized());
    facility.unplug(device);
    // Clears the configured failure, so that the next result can only come from the device being
    // unplugged.
    device->setOpenResult(kIOReturnSuccess);
    EXPECT_EQ(device->open(0), kIOReturnNoDevice);
    // Unplugging dropped the open from SetUp as well.
    EXPECT_EQ(device->openCount(), 0);
}

TEST_F(SimHIDDeviceTest, ScheduledRecordingArrivesAtItsVirtualTimes) {
    hid::RecordedDevice recorded;
    // Times are offsets from the start of the recording. Two reports share 0.5 to check that equal
    // times keep their order.
    recorded.reports = {{0.0, touchReport(1)},
                        {0.5, touchReport(2)},
                        {0.5, touchReport(3)},
                        {1.25, touchReport(4)}};
    std::vector<std::pair<double, int64_t>> arrivals;
    device->registerInputReportCallback([&](IOReturn, uint32_t, std::span<const uint8_t>) {
        // x is read from inside the callback and already has the new value, so values are stored
        // before the raw report is passed on.
        arrivals.push_back({loop->now(), device->getValue(*x)->integerValue});
    });
    loop->advance(1);
    // The start is an absolute virtual time: with the clock at 1, the first report comes at 2.0
    // and not at 3.0.
    device->scheduleRecording(recorded, 2.0);
    EXPECT_EQ(device->scheduledReportCount(), 4u);
    // Takes the clock to 2.4, after the first report and just short of the two at 2.5.
    loop->advance(1.4);
    EXPECT_THAT(arrivals, ElementsAre(std::pair<double, int64_t>{2.0, 1}));
    loop->advance(10);
    EXPECT_THAT(
        arrivals,
        ElementsAre(std::pair<double, int64_t>{2.0, 1}, std::pair<double, int64_t>{2.5, 2},
                    std::pair<double, int64_t>{2.5, 3}, std::pair<double, int64_t>{3.25, 4}));
    EXPECT_EQ(device->scheduledReportCount(), 0u);
}

TEST_F(SimHIDDeviceTest, UnplugDropsTheScheduledReports) {
    int arrivals = 0;
    device->registerInputReportCallback(
        [&](IOReturn, uint32_t, std::span<const uint8_t>) { ++arrivals; });
    // The position sent equals the time, so the report for 2.0 carries x = 2.
    for (double at : {1.0, 2.0, 3.0}) device->scheduleReport(at, touchReport(static_cast<int>(at)));
    loop->advance(1.5);
    EXPECT_EQ(arrivals, 1);
    facility.unplug(device);
    EXPECT_EQ(device->scheduledReportCount(), 0u);
    // The timers themselves are gone; leaving them to fire without effect would keep the loop
    // busy.
    EXPECT_FALSE(loop->hasPendingWork());
    facility.plug(device);
    // Plugging in again does not bring back the earlier open, so the device is opened anew.
    ASSERT_EQ(device->open(0), kIOReturnSuccess);
    // Runs to 6.5, past the dropped times 2.0 and 3.0, with the device able to receive again.
    loop->advance(5);
    EXPECT_EQ(arrivals, 1);
}

TEST_F(SimHIDDeviceTest, ReleasedDeviceLeavesNoScheduledWork) {
    // Created without a facility, so the pointer in the result is the one the test has to release.
    auto created = SimHIDDevice::create(mivu::test::realDescriptor(k3M), {}, loop);
    ASSERT_TRUE(created);
    (*created)->scheduleReport(1.0, touchReport(1));
    EXPECT_TRUE(loop->hasPendingWork());
    // Resets the device pointer inside the result. The scheduled report must not hold the device,
    // or this would not release it and the work would remain.
    created->reset();
    EXPECT_FALSE(loop->hasPendingWork());
}

TEST(SimHIDDeviceCreateTest, MalformedDescriptorIsRefusedWithAReason) {
    auto loop = std::make_shared<SimRunLoop>();
    auto created = SimHIDDevice::create(std::vector<uint8_t>{0xA1, 0x01, 0x09}, {}, loop);
    // Failure is reported through the result, with a text that says why, so the caller has to
    // check it before using the device.
    ASSERT_FALSE(created);
    EXPECT_FALSE(created.error().empty());
}

TEST(SimHIDDeviceCreateTest, NewDeviceIsUnpluggedUntilAFacilityPlugsItIn) {
    auto loop = std::make_shared<SimRunLoop>();
    SimHIDFacility facility(loop);
    auto created = SimHIDDevice::create(kBootMouse, {}, loop);
    ASSERT_TRUE(created);
    auto device = *created;
    EXPECT_FALSE(device->isPluggedIn());
    // Opening depends on being plugged in and not just on the device existing.
    EXPECT_EQ(device->open(0), kIOReturnNoDevice);
    facility.plug(device);
    EXPECT_TRUE(device->isPluggedIn());
    EXPECT_EQ(device->open(0), kIOReturnSuccess);
    // Plugging in a device that is already there must not list it twice.
    facility.plug(device);
    EXPECT_EQ(facility.pluggedDevices().size(), 1u);
}

class SimHIDDevicePropertiesTest : public SimHIDFixture {};

TEST_F(SimHIDDevicePropertiesTest, PropertiesUseTheRegistryKeysAndTypes) {
    SimDeviceProperties properties;
    properties.locationID = 0x14200000;
    properties.vendorID = 0x0596;
    properties.productID = 0x0500;
    properties.versionNumber = 0x0110;
    properties.product = "3M MicroTouch USB controller";
    properties.manufacturer = "3M";
    properties.serialNumber = "";
    // Needs more than 32 bits, so a service ID cut down to 32 would not match below.
    properties.serviceID = 0x100000abc;
    auto device = plug(k3M, properties);

    struct Case {
        std::string_view key;
        std::optional<HIDPropertyValue> expected;
    };
    // Expected values are variants, so the type must match too: numbers are 64-bit integers and
    // texts are strings. The empty serial number is expected to be missing, and "USB" is the
    // transport of a device for which none was set here.
    for (const Case& c : {
             Case{kIOHIDLocationIDKey, int64_t{0x14200000}},
             Case{kIOHIDVendorIDKey, int64_t{0x0596}},
             Case{kIOHIDProductIDKey, int64_t{0x0500}},
             Case{kIOHIDVersionNumberKey, int64_t{0x0110}},
             Case{kIOHIDProductKey, std::string("3M MicroTouch USB controller")},
             Case{kIOHIDManufacturerKey, std::string("3M")},
             Case{kIOHIDSerialNumberKey, std::nullopt},
             Case{kIOHIDTransportKey, std::string("USB")},
             Case{kIOHIDPrimaryUsagePageKey, int64_t{kGenericDesktop}},
             Case{kIOHIDPrimaryUsageKey, int64_t{0x01}},
             Case{"NoSuchKey", std::nullopt},
         }) {
        EXPECT_EQ(device->property(c.key), c.expected) << c.key;
    }
    EXPECT_EQ(device->intProperty(kIOHIDLocationIDKey), 0x14200000);
    // Asking for a text where a number is stored gives no value; the number is not converted.
    EXPECT_EQ(device->stringProperty(kIOHIDLocationIDKey), std::nullopt);
    EXPECT_EQ(device->serviceID(), 0x100000abcu);
}

// A location that was not set must read as missing and not as 0, which callers could take for a
// real location.
TEST_F(SimHIDDevicePropertiesTest, DeviceWithoutLocationHasNoLocationProperty) {
    auto device = plug(k3M);
    EXPECT_EQ(device->property(kIOHIDLocationIDKey), std::nullopt);
    EXPECT_EQ(device->intProperty(kIOHIDLocationIDKey), std::nullopt);
}

TEST_F(SimHIDDevicePropertiesTest, UsagePairsAreTheTopLevelApplicationCollections) {
    // One pair for each top-level collection, in descriptor order; a device may have several, as
    // here, or one like the mouse below.
    EXPECT_THAT(plug(k3M)->usagePairs(),
                ElementsAre(kPointer, HIDUsagePair{kDigitizers, 0x0E}, kTouchScreen));
    EXPECT_THAT(plugBytes(kBootMouse)->usagePairs(), ElementsAre(kMouse));
}

TEST_F(SimHIDDevicePropertiesTest, ElementListHoldsEveryElementInCookieOrder) {
    auto device = plug(k3M);
    auto elements = device->copyMatchingElements();
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), device->tree().elements().size());
    // Cookies start at 1 and have no gaps, so the element at index i has cookie i + 1.
    for (size_t i = 0; i < elements->size(); ++i) EXPECT_EQ((*elements)[i]->cookie, i + 1);
    EXPECT_TRUE((*elements)[0]->isCollection());
    device->setElementsUnavailable(true);
    // No list at all, as opposed to an empty one, so callers can tell a failed lookup from a
    // device without elements.
    EXPECT_EQ(device->copyMatchingElements(), std::nullopt);
}

}  // namespace
}  // namespace mivu::platform::sim::test
