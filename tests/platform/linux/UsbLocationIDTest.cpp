#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/UsbLocationID.h"

namespace mivu::platform::linux {
namespace {

struct UsbCase {
    const char* sysname;
    std::optional<uint32_t> usbForm;  // absent: the reserved range
};

TEST(UsbLocationIDTest, BusInTheTopByteAndOneNibblePerPort) {
    const UsbCase cases[] = {
        {"1-2.3", 0x01230000},
        {"1-2", 0x01200000},
        {"3-1.4.2", 0x03142000},
        {"2-15.15.15.15.15.15", 0x02FFFFFF},
        {"239-1", 0xEF100000},
        {"1-1.2.3.4.5.6", 0x01123456},
        // Beyond the form: a port above 15, more than six ports, a bus in the reserved byte,
        // bus or port 0.
        {"1-16", std::nullopt},
        {"1-2.16.1", std::nullopt},
        {"1-1.2.3.4.5.6.7", std::nullopt},
        {"240-1", std::nullopt},
        {"0-1", std::nullopt},
        {"1-0", std::nullopt},
    };
    for (const auto& c : cases) {
        uint32_t id = locationIDOfUsbDevice(c.sysname);
        if (c.usbForm) {
            EXPECT_EQ(id, *c.usbForm) << c.sysname;
        } else {
            EXPECT_EQ(id & 0xF0000000, kReservedLocationIDBase) << c.sysname;
            EXPECT_EQ(id, reservedLocationID(std::string("usb-") + c.sysname)) << c.sysname;
        }
    }
}

TEST(UsbLocationIDTest, OnlyUsbDeviceNamesParseAsDevicePaths) {
    EXPECT_FALSE(parseUsbDevicePath("usb1"));
    EXPECT_FALSE(parseUsbDevicePath("1-2.3:1.0"));
    EXPECT_FALSE(parseUsbDevicePath("1-"));
    EXPECT_FALSE(parseUsbDevicePath("1-2..3"));
    EXPECT_FALSE(parseUsbDevicePath("x-2"));
    auto path = parseUsbDevicePath("4-2.10");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->bus, 4u);
    EXPECT_EQ(path->ports, (std::vector<uint32_t>{2, 10}));
}

TEST(UsbLocationIDTest, ReservedIDsAreStableDistinctAndNeverZeroOrUsbShaped) {
    // Fixed values: a LocationID is stored with the user's display mappings, so the hash must
    // not change between versions.
    EXPECT_EQ(reservedLocationID("i2c-ELAN2514:00"), reservedLocationID("i2c-ELAN2514:00"));
    EXPECT_EQ(reservedLocationID(""), 0xF11C9DC5u);
    EXPECT_EQ(reservedLocationID("i2c-ELAN2514:00"), 0xF3973DD2u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        uint32_t id = reservedLocationID("i2c-DEV" + std::to_string(i) + ":00");
        EXPECT_GE(id, 0xF0000000u);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UsbLocationIDTest, NonUsbPathNamesTheDeviceNotTheInterface) {
    EXPECT_EQ(nonUsbPhysicalPath("i2c-ELAN2514:00", ""), "i2c-ELAN2514:00");
    EXPECT_EQ(nonUsbPhysicalPath("ab:cd:ef:01:02:03/input1", ""), "ab:cd:ef:01:02:03");
    // Bluetooth: the physical path is the adapter's; the unique identifier tells devices apart.
    EXPECT_EQ(nonUsbPhysicalPath("00:1a:7d:da:71:13", "e4:17:d8:00:11:22"),
              "00:1a:7d:da:71:13/e4:17:d8:00:11:22");
    EXPECT_EQ(nonUsbPhysicalPath("virtual/inputx", ""), "virtual/inputx");
}

}  // namespace
}  // namespace mivu::platform::linux
