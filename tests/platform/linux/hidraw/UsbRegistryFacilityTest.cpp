#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HidrawFixture.h"
#include "platform/linux/UsbLocationID.h"
#include "platform/linux/UsbRegistryFacility.h"

namespace mivu::platform::linux::test {
namespace {

class UsbRegistryFacilityTest : public HidrawFixture {};

TEST_F(UsbRegistryFacilityTest, EveryUsbDeviceWithItsIdentifiersAndStrings) {
    plug3M();
    plugActionStar();
    bed.addI2cDevice("ELAN2514:00", {mivu::test::realDescriptor(kActionStar), "", 1});
    auto entries = UsbRegistryFacility().usbDevices();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u) << "interfaces and other buses are not USB devices";

    RegistryProperties threeM{
        {"locationID", int64_t{0x01230000}},
        {"idVendor", int64_t{0x0596}},
        {"idProduct", int64_t{0x0500}},
        {"bcdDevice", int64_t{0x0110}},
        {"USB Product Name", std::string("MicroTouch")},
        {"USB Vendor Name", std::string("3M")},
        {"kUSBSerialNumberString", std::string("M12345")},
    };
    RegistryProperties actionStar{
        {"locationID", int64_t{0x03100000}},
        {"idVendor", int64_t{0x2101}},
        {"idProduct", int64_t{0x1011}},
        {"bcdDevice", int64_t{0x0200}},
        {"USB Product Name", std::string("Touch")},
        {"USB Vendor Name", std::string("ActionStar")},
    };
    EXPECT_EQ((*entries)[0].properties, threeM);
    EXPECT_EQ((*entries)[1].properties, actionStar);
}

TEST_F(UsbRegistryFacilityTest, DeviceBeyondTheUsbFormIsFoundAtItsReservedLocation) {
    MockUsbDevice deep{2, "1.2.3.4.5.6.7", 0x1234, 0x5678, 0x0001, "Deep", "", ""};
    bed.addUsbDevice(deep, {});
    auto entries = UsbRegistryFacility().usbDevices();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(std::get<int64_t>((*entries)[0].properties->at("locationID")),
              int64_t{reservedLocationID("usb-2-1.2.3.4.5.6.7")});
}

}  // namespace
}  // namespace mivu::platform::linux::test
