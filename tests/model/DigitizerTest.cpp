#include "model/Digitizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/RawProperties.h"
#include "platform/sim/SimPlatform.h"

namespace mivu {
namespace {

using platform::RegistryProperties;
using platform::USBDeviceEntry;
using platform::sim::SimUSBRegistryFacility;

constexpr LocationID kLocation = 0x14200000;

class DigitizerRegistryTest : public ::testing::Test {
  protected:
    void setEntries(std::vector<USBDeviceEntry> entries) { sim.usbRegistry->entries = entries; }
    static USBDeviceEntry entry(RegistryProperties properties) { return {std::move(properties)}; }

    platform::sim::SimPlatform sim;
};

TEST_F(DigitizerRegistryTest, DescribesTheDeviceAtTheLocation) {
    setEntries(
        {SimUSBRegistryFacility::device(0x01100000, "Keyboard", 1, 2, 3, "K"),
         SimUSBRegistryFacility::device(kLocation, "ILITEK-TP", 0x222a, 0x0001, 0x0110, "SN-1")});
    Digitizer digitizer(kLocation);
    EXPECT_EQ(digitizer,
              (Digitizer(kLocation, RawProperties{"ILITEK-TP", 0x222a, 0x0001, 0x0110, "SN-1"})));
    EXPECT_EQ(digitizer.deviceName(), "ILITEK-TP");
}

TEST_F(DigitizerRegistryTest, WithoutADeviceThereOnlyTheLocationIsKnown) {
    setEntries({SimUSBRegistryFacility::device(0x01100000, "Keyboard", 1, 2, 3, "K")});
    Digitizer digitizer(kLocation);
    EXPECT_EQ(digitizer, Digitizer(kLocation, std::nullopt));
    EXPECT_EQ(digitizer.deviceName(), "Touch Digitizer");
    EXPECT_EQ(properties(kLocation), std::nullopt);
}

TEST_F(DigitizerRegistryTest, AnUnsearchableRegistryGivesNoDescription) {
    sim.usbRegistry->entries = std::nullopt;
    EXPECT_EQ(properties(kLocation), std::nullopt);
    EXPECT_EQ(Digitizer(kLocation).deviceName(), "Touch Digitizer");
}

TEST_F(DigitizerRegistryTest, TheFirstDeviceAtTheLocationWins) {
    setEntries({SimUSBRegistryFacility::device(kLocation, "First", 1, 1, 1, std::nullopt),
                SimUSBRegistryFacility::device(kLocation, "Second", 2, 2, 2, std::nullopt)});
    EXPECT_EQ(Digitizer(kLocation).name, "First");
}

TEST_F(DigitizerRegistryTest, EntriesWithoutReadablePropertiesAreSkipped) {
    setEntries({USBDeviceEntry{std::nullopt},
                SimUSBRegistryFacility::device(kLocation, "Panel", 1, 2, 3, std::nullopt)});
    EXPECT_EQ(Digitizer(kLocation).name, "Panel");
}

// The location test: "locationID" decides when it is a usable number, else "LocationID".
struct LocationCase {
    std::string name;
    RegistryProperties properties;
    bool atLocation;
    friend void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }
};

class DigitizerLocationTest : public DigitizerRegistryTest,
                              public ::testing::WithParamInterface<LocationCase> {};

TEST_P(DigitizerLocationTest, FindsTheEntryByItsLocationKeys) {
    RegistryProperties given = GetParam().properties;
    given.emplace("USB Product Name", std::string("Panel"));
    setEntries({entry(given)});
    EXPECT_EQ(properties(kLocation).has_value(), GetParam().atLocation);
}

const LocationCase kLocationCases[] = {
    {"lower_case_key", {{"locationID", int64_t{kLocation}}}, true},
    {"upper_case_key", {{"LocationID", int64_t{kLocation}}}, true},
    {"lower_case_key_elsewhere_hides_upper_case_match",
     {{"locationID", int64_t{0x01100000}}, {"LocationID", int64_t{kLocation}}},
     false},
    {"lower_case_key_as_text_falls_back",
     {{"locationID", std::string("337641472")}, {"LocationID", int64_t{kLocation}}},
     true},
    {"lower_case_key_negative_falls_back",
     {{"locationID", int64_t{-1}}, {"LocationID", int64_t{kLocation}}},
     true},
    {"lower_case_key_beyond_32_bits_falls_back",
     {{"locationID", int64_t{kLocation} + (int64_t{1} << 32)}, {"LocationID", int64_t{kLocation}}},
     true},
    {"whole_real_counts", {{"locationID", double{kLocation}}}, true},
    {"fractional_real_does_not", {{"locationID", kLocation + 0.5}}, false},
    {"flag_is_no_number", {{"locationID", true}}, false},
    {"no_location_keys", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, DigitizerLocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& testCase) { return testCase.param.name; });

// The description fields, each with its fallback key and its kind.
struct FieldCase {
    std::string name;
    RegistryProperties properties;
    RawProperties expected;
    friend void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }
};

class DigitizerFieldTest : public DigitizerRegistryTest,
                           public ::testing::WithParamInterface<FieldCase> {};

TEST_P(DigitizerFieldTest, ReadsEachFieldFromItsKeys) {
    RegistryProperties given = GetParam().properties;
    given.emplace("locationID", int64_t{kLocation});
    setEntries({entry(given)});
    EXPECT_THAT(properties(kLocation), ::testing::Optional(GetParam().expected));
}

const FieldCase kFieldCases[] = {
    {"product_name_preferred",
     {{"USB Product Name", std::string("A")}, {"Product", std::string("B")}},
     {"A", {}, {}, {}, {}}},
    {"product_as_fallback", {{"Product", std::string("B")}}, {"B", {}, {}, {}, {}}},
    {"product_name_of_wrong_kind_falls_back",
     {{"USB Product Name", int64_t{5}}, {"Product", std::string("B")}},
     {"B", {}, {}, {}, {}}},
    {"serial_string_preferred",
     {{"kUSBSerialNumberString", std::string("S1")}, {"SerialNumber", std::string("S2")}},
     {{}, {}, {}, {}, "S1"}},
    {"serial_as_fallback", {{"SerialNumber", std::string("S2")}}, {{}, {}, {}, {}, "S2"}},
    {"serial_as_data_is_missing",
     {{"SerialNumber", platform::RegistryData{0x53}}},
     {{}, {}, {}, {}, {}}},
    {"identifiers",
     {{"idVendor", int64_t{0x0eef}},
      {"idProduct", int64_t{0x7911}},
      {"bcdDevice", int64_t{0x0200}}},
     {{}, 0x0eef, 0x7911, 0x0200, {}}},
    {"identifiers_at_16_bit_limits",
     {{"idVendor", int64_t{0}}, {"idProduct", int64_t{0xffff}}},
     {{}, 0, 0xffff, {}, {}}},
    {"identifiers_beyond_16_bits_are_missing",
     {{"idVendor", int64_t{0x10000}},
      {"idProduct", int64_t{0xffffffff}},
      {"bcdDevice", int64_t{-1}}},
     {{}, {}, {}, {}, {}}},
    {"identifiers_of_wrong_kind_are_missing",
     {{"idVendor", std::string("0eef")}, {"idProduct", true}, {"bcdDevice", 1.5}},
     {{}, {}, {}, {}, {}}},
    {"nothing_but_the_location", {}, {{}, {}, {}, {}, {}}},
};

INSTANTIATE_TEST_SUITE_P(Fields, DigitizerFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(DigitizerTest, LocationIDStringIsEightLowerCaseHexadecimalDigits) {
    EXPECT_EQ(Digitizer(1, std::nullopt).locationIDString(), "0x00000001");
    EXPECT_EQ(Digitizer(0x14200000, std::nullopt).locationIDString(), "0x14200000");
    EXPECT_EQ(Digitizer(0xFFFFFFFF, std::nullopt).locationIDString(), "0xffffffff");
}

TEST(DigitizerTest, EqualityAndHashCoverEveryField) {
    const Digitizer base(7, RawProperties{"N", 1, 2, 3, "S"});
    std::vector<Digitizer> variants(6, base);
    variants[0].locationID = 8;
    variants[1].name.reset();
    variants[2].vendorID = 9;
    variants[3].productID.reset();
    variants[4].bcdDevice = 4;
    variants[5].serialNumber = "T";
    std::unordered_set<Digitizer> distinct(variants.begin(), variants.end());
    distinct.insert(base);
    EXPECT_EQ(distinct.size(), 7u);
    for (const auto& variant : variants) EXPECT_NE(variant, base);
    EXPECT_EQ(std::hash<Digitizer>{}(base),
              std::hash<Digitizer>{}(Digitizer(7, RawProperties{"N", 1, 2, 3, "S"})));
}

}  // namespace
}  // namespace mivu
