// The application runs the hidraw facility on the Qt run loop: its fd watches (the udev monitor,
// the report streams, their hang-up) must work there as on the poll loop of the tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Before Qt, whose `signals` keyword would break GLib's headers that umockdev brings in.
#include "HidrawFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "platform/qt/QtRunLoop.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::ElementsAre;

class HidrawOnQtRunLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HidrawFacility::Options options;
        options.openReportStream = [this](const std::string& devnode, int) {
            return streams.open(devnode);
        };
        facility = std::make_shared<HidrawFacility>(loop, options);
        bed.setPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }
    bool runUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return done();
    }

    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::shared_ptr<qt::QtRunLoop> loop = std::make_shared<qt::QtRunLoop>();
    Umockdev bed;
    ReportStreams streams;
    std::shared_ptr<HidrawFacility> facility;
};

TEST_F(HidrawOnQtRunLoopTest, HotPlugReportsAndHangUpArriveThroughQtsEventLoop) {
    auto manager = facility->createManager();
    manager->setDeviceMatching({kTouchScreen});
    std::vector<std::string> seen;
    std::vector<int64_t> xs;
    manager->registerDeviceMatchingCallback([&](IOReturn, HIDManager*, const HIDDeviceRef& ref) {
        seen.push_back("matched");
        auto device = std::static_pointer_cast<HidrawDevice>(ref);
        const HIDElement* x = HidrawFixture::findInput(
            *device, 0x10, hid_usage::kUsagePageGenericDesktop, hid_usage::kUsageX);
        device->registerInputValueCallback([&xs, x](IOReturn, const HIDValue& value) {
            if (value.element == x) xs.push_back(value.integerValue);
        });
    });
    manager->registerDeviceRemovalCallback(
        [&](IOReturn, HIDManager*, const HIDDeviceRef&) { seen.push_back("removed"); });
    ASSERT_EQ(manager->open(0), kIOReturnSuccess);

    MockUsbDevice usb{1, "2.3", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", ""};
    auto threeM = bed.addUsbDevice(usb, {{mivu::test::realDescriptor(k3M), "3M", 1}});
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    const std::string node = threeM.interfaces[0].hidraw;
    std::shared_ptr<HidrawDevice> device = facility->devices().at(0);
    const HIDElement* x = HidrawFixture::findInput(
        *device, 0x10, hid_usage::kUsagePageGenericDesktop, hid_usage::kUsageX);
    const HIDElement* tip = HidrawFixture::findInput(*device, 0x10, hid_usage::kUsagePageDigitizers,
                                                     hid_usage::kUsageTipSwitch);
    for (int64_t value : {111, 222}) {
        auto report = hid::encodeReport(device->tree(), hid::ReportType::Input, 0x10,
                                        std::vector<hid::ElementValue>{{x, value}, {tip, 1}});
        ASSERT_TRUE(report);
        ASSERT_TRUE(streams.send(node, *report));
    }
    ASSERT_TRUE(runUntil([&] { return xs.size() == 2; }));
    EXPECT_THAT(xs, ElementsAre(111, 222));

    streams.hangUp(node);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
    bed.remove(threeM.syspath);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_THAT(seen, ElementsAre("matched", "removed"));
    manager.reset();
    facility.reset();
}

}  // namespace
}  // namespace mivu::platform::linux::test
