#include "platform/linux/XSettings.h"

#include <gtest/gtest.h>

namespace mivu::platform::linux {
namespace {

// _XSETTINGS_SETTINGS as an XSETTINGS manager on a little-endian machine publishes it:
// Net/DoubleClickTime 250, Net/ThemeName "Adwaita", Gtk/Color (1, 2, 3, 4).
const std::vector<uint8_t> kRecordedLsbFirst = {
    0x00, 0, 0, 0, 0x07, 0, 0, 0, 0x03, 0, 0, 0,
    // integer Net/DoubleClickTime = 250
    0x00, 0, 0x13, 0x00, 'N', 'e', 't', '/', 'D', 'o', 'u', 'b', 'l', 'e', 'C', 'l', 'i', 'c', 'k',
    'T', 'i', 'm', 'e', 0, 0x02, 0, 0, 0, 0xFA, 0x00, 0x00, 0x00,
    // string Net/ThemeName = "Adwaita"
    0x01, 0, 0x0D, 0x00, 'N', 'e', 't', '/', 'T', 'h', 'e', 'm', 'e', 'N', 'a', 'm', 'e', 0, 0, 0,
    0x00, 0, 0, 0, 0x07, 0, 0, 0, 'A', 'd', 'w', 'a', 'i', 't', 'a', 0,
    // colour Gtk/Color
    0x02, 0, 0x09, 0x00, 'G', 't', 'k', '/', 'C', 'o', 'l', 'o', 'r', 0, 0, 0, 0x00, 0, 0, 0, 0x01,
    0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};

// The same integer from a big-endian manager.
const std::vector<uint8_t> kRecordedMsbFirst = {
    0x01, 0,   0,   0,   0,   0,   0,   0x07, 0,   0,    0,    0x01, 0x00, 0,   0x00,
    0x13, 'N', 'e', 't', '/', 'D', 'o', 'u',  'b', 'l',  'e',  'C',  'l',  'i', 'c',
    'k',  'T', 'i', 'm', 'e', 0,   0,   0,    0,   0x02, 0x00, 0x00, 0x01, 0x90};

TEST(XSettingsTest, ReadsIntegersTextsAndColours) {
    auto settings = parseXSettings(kRecordedLsbFirst);
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(std::get<int32_t>(settings.at("Net/DoubleClickTime")), 250);
    EXPECT_EQ(std::get<std::string>(settings.at("Net/ThemeName")), "Adwaita");
    EXPECT_EQ(std::get<std::vector<uint16_t>>(settings.at("Gtk/Color")),
              (std::vector<uint16_t>{1, 2, 3, 4}));
}

TEST(XSettingsTest, ReadsEitherByteOrder) {
    auto settings = parseXSettings(kRecordedMsbFirst);
    EXPECT_EQ(std::get<int32_t>(settings.at("Net/DoubleClickTime")), 400);
}

TEST(XSettingsTest, ADamagedPropertyGivesWhatCameBeforeTheDamage) {
    for (size_t cut = 0; cut < kRecordedLsbFirst.size(); ++cut) {
        auto settings =
            parseXSettings({kRecordedLsbFirst.begin(), kRecordedLsbFirst.begin() + cut});
        EXPECT_LE(settings.size(), 2u) << cut;
        if (cut >= 44) {
            EXPECT_EQ(settings.count("Net/DoubleClickTime"), 1u) << cut;
        }
    }
    auto badType = kRecordedLsbFirst;
    badType[44] = 9;  // the second setting's type
    EXPECT_EQ(parseXSettings(badType).size(), 1u);
    auto badOrder = kRecordedLsbFirst;
    badOrder[0] = 7;
    EXPECT_TRUE(parseXSettings(badOrder).empty());
    auto hugeCount = kRecordedLsbFirst;
    hugeCount[11] = 0x7F;
    EXPECT_EQ(parseXSettings(hugeCount).size(), 3u);
}

}  // namespace
}  // namespace mivu::platform::linux
