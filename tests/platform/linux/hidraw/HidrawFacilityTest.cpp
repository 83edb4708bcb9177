#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HidrawFixture.h"
#include "log/MivuLog.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/linux/UsbLocationID.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::ElementsAre;

struct Seen {
    std::string event;
    std::string hidraw;
    bool operator==(const Seen&) const = default;
};

class HidrawFacilityTest : public HidrawFixture {
  protected:
    std::unique_ptr<HIDManager> manager(std::vector<HIDUsagePair> criteria, uint32_t options = 0) {
        auto created = facility->createManager();
        created->setDeviceMatching(std::move(criteria));
        created->registerDeviceMatchingCallback(
            [this](IOReturn, HIDManager*, const HIDDeviceRef& device) {
                seen.push_back({"matched", hidrawOf(device)});
            });
        created->registerDeviceRemovalCallback(
            [this](IOReturn, HIDManager*, const HIDDeviceRef& device) {
                seen.push_back({"removed", hidrawOf(device)});
            });
        EXPECT_EQ(created->open(options), kIOReturnSuccess);
        return created;
    }
    static std::string hidrawOf(const HIDDeviceRef& device) {
        return static_cast<HidrawDevice&>(*device).node().devnode;
    }

    std::vector<Seen> seen;
};

TEST_F(HidrawFacilityTest, EnumeratesEveryHidrawNodeWithItsIdentityAndLocation) {
    auto threeM = plug3M();
    auto actionStar = plugActionStar();
    start();
    auto devices = facility->devices();
    ASSERT_EQ(devices.size(), 3u);

    struct Expected {
        std::string hidraw;
        int64_t locationID;
        int64_t vendorID, productID, version;
        std::string product, manufacturer;
        std::optional<std::string> serial;
        std::vector<HIDUsagePair> pairs;
    };
    const Expected expected[] = {
        {threeM.interfaces[0].hidraw,
         0x01230000,
         0x0596,
         0x0500,
         0x0110,
         "MicroTouch",
         "3M",
         "M12345",
         {kPointer, {0x0D, 0x0E}, kTouchScreen}},
        {threeM.interfaces[1].hidraw,
         0x01230000,
         0x0596,
         0x0500,
         0x0110,
         "MicroTouch",
         "3M",
         "M12345",
         {kMouse}},
        {actionStar.interfaces[0].hidraw,
         0x03100000,
         0x2101,
         0x1011,
         0x0200,
         "Touch",
         "ActionStar",
         std::nullopt,
         {kTouchScreen}},
    };
    for (const auto& e : expected) {
        auto found = device(e.hidraw);
        ASSERT_TRUE(found) << e.hidraw;
        EXPECT_EQ(found->intProperty(kIOHIDLocationIDKey), e.locationID) << e.hidraw;
        EXPECT_EQ(found->intProperty(kIOHIDVendorIDKey), e.vendorID) << e.hidraw;
        EXPECT_EQ(found->intProperty(kIOHIDProductIDKey), e.productID) << e.hidraw;
        EXPECT_EQ(found->intProperty(kIOHIDVersionNumberKey), e.version) << e.hidraw;
        EXPECT_EQ(found->stringProperty(kIOHIDProductKey), e.product) << e.hidraw;
        EXPECT_EQ(found->stringProperty(kIOHIDManufacturerKey), e.manufacturer) << e.hidraw;
        EXPECT_EQ(found->stringProperty(kIOHIDSerialNumberKey), e.serial) << e.hidraw;
        EXPECT_EQ(found->stringProperty(kIOHIDTransportKey), "USB") << e.hidraw;
        EXPECT_EQ(found->usagePairs(), e.pairs) << e.hidraw;
    }
    // The descriptor came through HIDIOCGRDESC: the element tree is the real one.
    auto parsed = hid::parseReportDescriptor(mivu::test::realDescriptor(k3M));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(device(threeM.interfaces[0].hidraw)->tree().elements().size(),
              parsed->elements().size());
    EXPECT_NE(devices[0]->serviceID(), devices[1]->serviceID());
}

TEST_F(HidrawFacilityTest, ManagersMatchOnTheTopLevelCollectionsAndReportWhatIsPresent) {
    auto threeM = plug3M();
    auto actionStar = plugActionStar();
    start();
    auto touch = manager({kTouchScreen});
    EXPECT_TRUE(seen.empty()) << "reported on a later turn";
    settle();
    EXPECT_THAT(seen, ElementsAre(Seen{"matched", threeM.interfaces[0].hidraw},
                                  Seen{"matched", actionStar.interfaces[0].hidraw}));
    seen.clear();
    auto mice = manager({kMouse, kPointer});
    settle();
    EXPECT_THAT(seen, ElementsAre(Seen{"matched", threeM.interfaces[0].hidraw},
                                  Seen{"matched", threeM.interfaces[1].hidraw}));
    EXPECT_EQ(touch->copyDevices().size(), 2u);
}

TEST_F(HidrawFacilityTest, DeviceWithoutUsbParentsGetsAReservedLocation) {
    auto i2c = bed.addI2cDevice("ELAN2514:00", {mivu::test::realDescriptor(kActionStar), "", 1});
    start();
    auto found = device(i2c.hidraw);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->intProperty(kIOHIDLocationIDKey), reservedLocationID("i2c-ELAN2514:00"));
    EXPECT_EQ(found->stringProperty(kIOHIDTransportKey), "I2C");
}

// A device whose descriptor we cannot use is not silently ignored: the log names it and why.
TEST_F(HidrawFacilityTest, RefusedDescriptorIsLoggedOnceWithTheDeviceAndTheReason) {
    std::vector<std::string> logged;
    setMivuLogSink([&](const std::string& line) { logged.push_back(line); });
    struct SinkReset {
        ~SinkReset() { setMivuLogSink({}); }
    } sinkReset;
    auto broken = mivu::test::realDescriptor(k3M);
    broken.pop_back();  // its last End Collection
    MockUsbDevice usb{1, "2.3", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", "M12345"};
    auto threeM = bed.addUsbDevice(usb, {{broken, "3M MicroTouch", 2}});
    auto actionStar = plugActionStar();
    ::testing::internal::CaptureStderr();
    start();
    auto listener = manager({kTouchScreen});
    settle();
    std::string printed = ::testing::internal::GetCapturedStderr();

    const std::string expected = "HID: " + threeM.interfaces[0].hidraw +
                                 " (0596:0500 \"3M MicroTouch\") is not used: its report "
                                 "descriptor does not parse: 1 collection(s) left open at the "
                                 "end of the descriptor";
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], ::testing::EndsWith(" " + expected + "\n"));
    EXPECT_THAT(printed, ::testing::HasSubstr(expected + "\n"));
    EXPECT_EQ(device(threeM.interfaces[0].hidraw), nullptr);
    EXPECT_THAT(seen, ElementsAre(Seen{"matched", actionStar.interfaces[0].hidraw}));
}

}  // namespace
}  // namespace mivu::platform::linux::test
