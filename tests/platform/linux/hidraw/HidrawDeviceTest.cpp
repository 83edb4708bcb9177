#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "HidrawFixture.h"
#include "log/MivuLog.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace hid_usage;

struct Event {
    std::string what;  // "matched", "removed", "value", "report"
    std::string hidraw;
    int64_t value = 0;
    bool operator==(const Event&) const = default;
};

// A touchscreen manager over the mocked machine that records what it reports, and the reports
// of the devices it matched (raw report callback: the X value of the first contact).
class HidrawDeviceTest : public HidrawFixture {
  protected:
    void open(uint32_t options = 0) {
        manager = facility->createManager();
        manager->setDeviceMatching({kTouchScreen});
        manager->registerDeviceMatchingCallback(
            [this](IOReturn, HIDManager*, const HIDDeviceRef& ref) {
                auto device = std::static_pointer_cast<HidrawDevice>(ref);
                events.push_back({"matched", device->node().devnode});
                const std::string hidraw = device->node().devnode;
                const HIDElement* x = findInput(*device, device->tree().usesReportIDs() ? 0x10 : 0,
                                                kUsagePageGenericDesktop, kUsageX);
                device->registerInputReportCallback(
                    [this, hidraw, x, weak = std::weak_ptr<HidrawDevice>(device)](
                        IOReturn, uint32_t, std::span<const uint8_t>) {
                        auto live = weak.lock();
                        int64_t value = live && x ? live->getValue(*x)->integerValue : -1;
                        events.push_back({"report", hidraw, value});
                    });
            });
        manager->registerDeviceRemovalCallback(
            [this](IOReturn, HIDManager*, const HIDDeviceRef& ref) {
                events.push_back({"removed", static_cast<HidrawDevice&>(*ref).node().devnode});
            });
        ASSERT_EQ(manager->open(options), kIOReturnSuccess);
        settle();
    }

    std::unique_ptr<HIDManager> manager;
    std::vector<Event> events;
};

TEST_F(HidrawDeviceTest, EachReadIsOneReportDeliveredToQueuesValuesAndTheRawReportInOrder) {
    auto threeM = plug3M();
    start();
    auto device = this->device(threeM.interfaces[0].hidraw);
    ASSERT_EQ(device->open(0), kIOReturnSuccess);
    const HIDElement* x = findInput(*device, 0x10, kUsagePageGenericDesktop, kUsageX);
    auto queue = device->createQueue(1000);
    queue->addElement(*x);
    queue->start();
    int signals = 0;
    queue->registerValueAvailableCallback([&](IOReturn) { ++signals; });
    std::vector<std::string> order;
    device->registerInputValueCallback([&](IOReturn, const HIDValue& value) {
        if (value.element == x) order.push_back("value " + std::to_string(value.integerValue));
    });
    device->registerInputReportValuesCallback([&](IOReturn, const HIDInputReportValues& report) {
        order.push_back("values of report " + std::to_string(report.reportID));
    });
    device->registerInputReportCallback([&](IOReturn, uint32_t id, std::span<const uint8_t> raw) {
        order.push_back("raw " + std::to_string(id) + " " + std::to_string(raw.size()));
    });

    auto first = touch3M(*device, 1111);
    ASSERT_TRUE(streams.send(threeM.interfaces[0].hidraw, first));
    ASSERT_TRUE(streams.send(threeM.interfaces[0].hidraw, touch3M(*device, 2222)));
    ASSERT_TRUE(waitFor([&] { return order.size() == 6; }));
    settle();
    std::string raw = "raw 16 " + std::to_string(first.size());
    EXPECT_THAT(order, ElementsAre("value 1111", "values of report 16", raw, "value 2222",
                                   "values of report 16", raw));
    EXPECT_GE(signals, 1);
    std::vector<int64_t> queued;
    while (auto value = queue->copyNextValue()) queued.push_back(value->integerValue);
    EXPECT_THAT(queued, ElementsAre(1111, 2222));
    EXPECT_EQ(device->getValue(*x)->integerValue, 2222);
}

TEST_F(HidrawDeviceTest, HotPlugAndUnplugWhileAnotherTouchscreenReports) {
    auto actionStar = plugActionStar();
    start();
    open();
    const std::string star = actionStar.interfaces[0].hidraw;
    auto starDevice = device(star);

    auto threeM = plug3M();
    const std::string touch = threeM.interfaces[0].hidraw;
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_THAT(events, ElementsAre(Event{"matched", star}, Event{"matched", touch}));
    auto threeMDevice = device(touch);
    ASSERT_TRUE(streams.send(touch, touch3M(*threeMDevice, 300)));
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    EXPECT_EQ(events.back(), (Event{"report", touch, 300}));

    // Unplugged: the stream hangs up and udev reports the node gone; one removal.
    streams.hangUp(touch);
    bed.remove(threeM.syspath);
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; }));
    settle();
    EXPECT_THAT(events, ElementsAre(Event{"matched", star}, Event{"matched", touch},
                                    Event{"report", touch, 300}, Event{"removed", touch}));
    EXPECT_TRUE(threeMDevice->isGone());
    EXPECT_EQ(device(touch), nullptr);
    EXPECT_TRUE(streams.isOpen(star));
    EXPECT_FALSE(starDevice->isGone());
}

TEST_F(HidrawDeviceTest, ReadErrorCountsAsRemovalOnceAndDisturbsNothingElse) {
    auto threeM = plug3M();
    auto actionStar = plugActionStar();
    start();
    open();
    const std::string touch = threeM.interfaces[0].hidraw;
    const std::string star = actionStar.interfaces[0].hidraw;
    auto threeMDevice = device(touch);
    ASSERT_TRUE(streams.send(touch, touch3M(*threeMDevice, 10)));
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));

    std::vector<std::string> logged;
    setMivuLogSink([&](const std::string& line) { logged.push_back(line); });
    struct SinkReset {
        ~SinkReset() { setMivuLogSink({}); }
    } sinkReset;
    ::testing::internal::CaptureStderr();
    streams.failReads(touch);
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; }));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(events.back(), (Event{"removed", touch}));
    EXPECT_THAT(printed, HasSubstr(touch + ": read failed: Bad file descriptor"));
    // The user's log has it too, once.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], HasSubstr(" " + touch +
                                     ": read failed: Bad file descriptor; the device counts as "
                                     "removed\n"));
    EXPECT_EQ(threeMDevice->open(0), kIOReturnNoDevice);

    // The kernel's own removal afterwards is not a second one.
    bed.remove(threeM.syspath);
    loop->runUntil([] { return false; }, 0.05);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_FALSE(device(star)->isGone());
    EXPECT_TRUE(streams.isOpen(star));
}

TEST_F(HidrawDeviceTest, FeatureWritesGoOutWithHIDIOCSFEATUREAndTheErrnoIsMapped) {
    auto threeM = plug3M();
    start();
    const std::string touch = threeM.interfaces[0].hidraw;
    auto device = this->device(touch);
    const HIDElement* mode = findFeature(*device, kUsageDeviceMode);
    const HIDElement* identifier = findFeature(*device, kUsageDeviceIdentifier);
    ASSERT_TRUE(mode && identifier);
    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnNotOpen);
    ASSERT_EQ(device->open(0), kIOReturnSuccess);

    EXPECT_EQ(device->setValue(*mode, 2), kIOReturnSuccess);
    EXPECT_EQ(device->setValue(*identifier, 0), kIOReturnSuccess);
    auto ioctls = bed.ioctls(touch);
    std::vector<std::vector<uint8_t>> features;
    for (const auto& call : ioctls) {
        if (call.request == HIDIOCSFEATURE(3)) features.push_back(call.data);
    }
    // Mode and identifier share report 0x11; the second write carries the mode written first.
    EXPECT_THAT(features, ElementsAre(std::vector<uint8_t>{0x11, 0x02, 0x00},
                                      std::vector<uint8_t>{0x11, 0x02, 0x00}));
    EXPECT_EQ(device->getValue(*mode)->integerValue, 2);

    struct Case {
        int error;
        IOReturn expected;
    };
    for (const Case& c : {Case{EPIPE, kIOReturnError}, Case{ENODEV, kIOReturnNoDevice},
                          Case{EACCES, kIOReturnNotPermitted}, Case{EINVAL, kIOReturnBadArgument},
                          Case{EIO, kIOReturnError}}) {
        bed.failFeatures(touch, c.error);
        EXPECT_EQ(device->setValue(*mode, 1), c.expected) << c.error;
    }
    EXPECT_EQ(device->getValue(*mode)->integerValue, 2) << "a failed write changes no value";
    const HIDElement* x = findInput(*device, 0x10, kUsagePageGenericDesktop, kUsageX);
    EXPECT_EQ(device->setValue(*x, 1), kIOReturnBadArgument);
}

TEST_F(HidrawDeviceTest, ModeFeaturesAreWrittenAgainWhenTheDriverIsBoundAgain) {
    auto threeM = plug3M();
    start();
    const std::string touch = threeM.interfaces[0].hidraw;
    auto device = this->device(touch);
    ASSERT_EQ(device->open(0), kIOReturnSuccess);
    ASSERT_EQ(device->setValue(*findFeature(*device, kUsageDeviceMode), 2), kIOReturnSuccess);
    ASSERT_EQ(device->setValue(*findFeature(*device, kUsageDeviceIdentifier), 0), kIOReturnSuccess);
    auto writes = [&] {
        size_t count = 0;
        for (const auto& call : bed.ioctls(touch)) count += call.request == HIDIOCSFEATURE(3);
        return count;
    };
    ASSERT_EQ(writes(), 2u);

    ::testing::internal::CaptureStdout();
    bed.uevent(threeM.interfaces[0].hidSyspath, "bind");
    ASSERT_TRUE(waitFor([&] { return writes() == 4; }));
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(
        printed,
        HasSubstr(touch + " bound again: mode feature usage 0x52 -> 2 (report 17): 0x00000000"));
    EXPECT_THAT(printed, HasSubstr("usage 0x53 -> 0 (report 17)"));

    // Binding the other interface's driver leaves this one alone.
    bed.uevent(threeM.interfaces[1].hidSyspath, "bind");
    loop->runUntil([] { return false; }, 0.05);
    EXPECT_EQ(writes(), 4u);
}

}  // namespace
}  // namespace mivu::platform::linux::test
