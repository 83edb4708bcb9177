#include "model/DigitizerConfigCoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace mivu {
namespace {

using ::testing::Optional;

struct RoundTripCase {
    std::string name;
    DigitizerConfigs configs;
    friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
};

class DigitizerConfigRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DigitizerConfigRoundTripTest, WhatIsWrittenLoadsBackIdentically) {
    const DigitizerConfigs& configs = GetParam().configs;
    auto text = encodeDigitizerConfigs(configs);
    ASSERT_TRUE(text.has_value());
    EXPECT_THAT(decodeDigitizerConfigs(*text), Optional(configs)) << *text;
}

constexpr uint64_t kLargestScreenID = std::numeric_limits<uint64_t>::max();
constexpr LocationID kLargestLocation = std::numeric_limits<LocationID>::max();

const RoundTripCase kRoundTrips[] = {
    {"nothing", {}},
    {"default_config", {{0x01100000, {}}}},
    {"everything_present", {{0x01100000, {5, "37D8832A-2D66-02CA-B9F7-8F30A301B230", 90}}}},
    {"only_screen_id", {{1, {std::optional<uint64_t>(69733378), std::nullopt, 0}}}},
    {"only_uuid", {{2, {std::nullopt, "uuid-only", 180}}}},
    {"only_rotation", {{3, {std::nullopt, std::nullopt, 270}}}},
    {"location_zero_and_largest", {{0, {1, "a", 0}}, {kLargestLocation, {2, "b", 90}}}},
    {"largest_screen_id", {{7, {kLargestScreenID, "x", 0}}}},
    {"screen_id_zero_and_empty_uuid", {{8, {0, "", 0}}}},
    {"fractional_and_negative_rotations",
     {{9, {{}, {}, 0.1}}, {10, {{}, {}, -90}}, {11, {{}, {}, 1e300}}, {12, {{}, {}, 5e-324}}}},
    {"uuid_with_quotes_and_unicode", {{13, {{}, "\"Büro\" \\ 屏幕\n", 0}}}},
    {"with_connector", {{14, {5, "U", 90, "DP-2"}}, {15, {std::nullopt, "U", 0, "HDMI-1"}}}},
    {"connector_empty_and_unicode", {{16, {5, "U", 0, ""}}, {17, {5, "U", 0, "Büro-1"}}}},
    {"many_connected_and_not",
     {{0x01100000, {1, "A", 0}},
      {0x01200000, {2, "B", 90}},
      {0x14200000, {}},
      {0x00000001, {std::nullopt, "C", 180}}}},
};

INSTANTIATE_TEST_SUITE_P(Configurations, DigitizerConfigRoundTripTest,
                         ::testing::ValuesIn(kRoundTrips),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(DigitizerConfigCodingTest, MembersAreNamedByTheLocationInDecimalAndAbsentFieldsLeftOut) {
    DigitizerConfigs configs{{1, {}}, {0x01100000, {5, "U", 90}}};
    auto text = encodeDigitizerConfigs(configs);
    ASSERT_TRUE(text.has_value());
    auto reread = nlohmann::json::parse(*text);
    EXPECT_EQ(reread, nlohmann::json::parse(R"({"1":{"additionalRotation":0},
        "17825792":{"screenID":5,"screenUUID":"U","additionalRotation":90}})"));
}

// A reader that knows only the first three members (it ignores the others, as this one ignores
// "comment") finds them as it wrote them.
TEST(DigitizerConfigCodingTest, TheConnectorIsOneMoreMemberBesideTheThreeOfOlderReaders) {
    auto text = encodeDigitizerConfigs({{7, {5, "U", 90, "DP-2"}}});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(R"({"7":{"screenID":5,
        "screenUUID":"U","additionalRotation":90,"screenConnector":"DP-2"}})"));
}

TEST(DigitizerConfigCodingTest, ARotationThatIsNotAFiniteNumberWritesNothing) {
    for (double rotation : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(encodeDigitizerConfigs({{1, {}}, {2, {{}, {}, rotation}}}), std::nullopt);
    }
}

TEST(DigitizerConfigCodingTest, AUUIDThatIsNotUTF8WritesNothing) {
    EXPECT_EQ(encodeDigitizerConfigs({{1, {{}, std::string("\xff\xfe"), 0}}}), std::nullopt);
    EXPECT_EQ(encodeDigitizerConfigs({{1, {{}, "U", 0, std::string("DP-\xff")}}}), std::nullopt);
    EXPECT_TRUE(unstorableReason({{}, "U", 0, std::string("DP-\xff")}));
    EXPECT_FALSE(unstorableReason({{}, "U", 0, "DP-1"}));
}

struct DecodeCase {
    std::string name;
    std::string text;
    std::optional<DigitizerConfigs> expected;
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

class DigitizerConfigDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DigitizerConfigDecodeTest, DecodesAsStored) {
    EXPECT_EQ(decodeDigitizerConfigs(GetParam().text), GetParam().expected);
}

const DecodeCase kDecodes[] = {
    // Text as a person might have left it.
    {"spaces_and_member_order", R"( { "5" : { "additionalRotation" : 90 , "screenID" : 3 } } )",
     DigitizerConfigs{{5, {3, std::nullopt, 90}}}},
    {"null_optional_members", R"({"5":{"screenID":null,"screenUUID":null,"additionalRotation":0}})",
     DigitizerConfigs{{5, {}}}},
    {"unknown_members_ignored", R"({"5":{"additionalRotation":0,"comment":"desk"}})",
     DigitizerConfigs{{5, {}}}},
    {"written_before_connectors", R"({"5":{"screenID":3,"screenUUID":"U","additionalRotation":0}})",
     DigitizerConfigs{{5, {3, "U", 0, std::nullopt}}}},
    {"connector", R"({"5":{"screenUUID":"U","screenConnector":"DP-2","additionalRotation":0}})",
     DigitizerConfigs{{5, {std::nullopt, "U", 0, "DP-2"}}}},
    {"null_connector", R"({"5":{"screenConnector":null,"additionalRotation":0}})",
     DigitizerConfigs{{5, {}}}},
    {"integral_screen_id_written_as_real", R"({"5":{"screenID":3.0,"additionalRotation":0}})",
     DigitizerConfigs{{5, {3, std::nullopt, 0}}}},
    {"empty_object", "{}", DigitizerConfigs{}},
    // Member names: each unusable one is dropped on its own.
    {"name_not_a_number", R"({"desk":{"additionalRotation":0},"7":{"additionalRotation":90}})",
     DigitizerConfigs{{7, {{}, {}, 90}}}},
    {"name_with_plus_sign", R"({"+7":{"additionalRotation":0}})", DigitizerConfigs{{7, {}}}},
    {"name_negative", R"({"-7":{"additionalRotation":0}})", DigitizerConfigs{}},
    {"name_beyond_32_bits", R"({"4294967296":{"additionalRotation":0}})", DigitizerConfigs{}},
    {"name_largest_location", R"({"4294967295":{"additionalRotation":0}})",
     DigitizerConfigs{{4294967295u, {}}}},
    {"name_hexadecimal", R"({"0x10":{"additionalRotation":0}})", DigitizerConfigs{}},
    {"name_empty_or_sign_only", R"({"":{"additionalRotation":0},"+":{"additionalRotation":0}})",
     DigitizerConfigs{}},
    {"name_with_spaces", R"({" 7":{"additionalRotation":0},"7 ":{"additionalRotation":0}})",
     DigitizerConfigs{}},
    {"name_with_fraction", R"({"7.0":{"additionalRotation":0}})", DigitizerConfigs{}},
    // The whole text fails: nothing loads.
    {"a_config_lacks_additionalRotation", R"({"5":{"screenID":3},"6":{"additionalRotation":0}})",
     std::nullopt},
    {"a_dropped_name_with_a_broken_config", R"({"desk":{},"6":{"additionalRotation":0}})",
     std::nullopt},
    {"additionalRotation_null", R"({"5":{"additionalRotation":null}})", std::nullopt},
    {"additionalRotation_text", R"({"5":{"additionalRotation":"90"}})", std::nullopt},
    {"additionalRotation_beyond_doubles", R"({"5":{"additionalRotation":1e400}})", std::nullopt},
    {"screenID_text", R"({"5":{"screenID":"3","additionalRotation":0}})", std::nullopt},
    {"screenID_negative", R"({"5":{"screenID":-1,"additionalRotation":0}})", std::nullopt},
    {"screenID_fraction", R"({"5":{"screenID":1.5,"additionalRotation":0}})", std::nullopt},
    {"screenID_beyond_64_bits", R"({"5":{"screenID":18446744073709551616,"additionalRotation":0}})",
     std::nullopt},
    {"screenUUID_number", R"({"5":{"screenUUID":7,"additionalRotation":0}})", std::nullopt},
    {"screenConnector_number", R"({"5":{"screenConnector":1,"additionalRotation":0}})",
     std::nullopt},
    {"config_not_an_object", R"({"5":[0]})", std::nullopt},
    {"top_level_array", R"([{"additionalRotation":0}])", std::nullopt},
    {"top_level_string", R"("{}")", std::nullopt},
    {"truncated", R"({"5":{"additionalRotation":0})", std::nullopt},
    {"trailing_garbage", R"({"5":{"additionalRotation":0}}x)", std::nullopt},
    {"empty_text", "", std::nullopt},
    {"not_utf8", "{\"5\":{\"screenUUID\":\"\xff\",\"additionalRotation\":0}}", std::nullopt},
    {"binary_plist_bytes", std::string("bplist00\xd1\x01\x02", 11), std::nullopt},
    {"deeply_nested", std::string(100000, '[') + std::string(100000, ']'), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(StoredTexts, DigitizerConfigDecodeTest, ::testing::ValuesIn(kDecodes),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(DigitizerConfigCodingTest, TwoNamesOfOneLocationLoadOneOfThem) {
    auto configs = decodeDigitizerConfigs(
        R"({"7":{"additionalRotation":90},"007":{"additionalRotation":180}})");
    ASSERT_TRUE(configs.has_value());
    ASSERT_EQ(configs->size(), 1u);
    double rotation = configs->at(7).additionalRotation;
    EXPECT_TRUE(rotation == 90 || rotation == 180) << rotation;
}

TEST(DigitizerConfigTest, EqualConfigsHashAlikeAndDifferingFieldsDiffer) {
    DigitizerConfig base{5, "U", 90};
    EXPECT_EQ(std::hash<DigitizerConfig>{}(base), std::hash<DigitizerConfig>{}({5, "U", 90}));
    EXPECT_EQ((DigitizerConfig{5, "U", 0.0}), (DigitizerConfig{5, "U", -0.0}));
    EXPECT_EQ(std::hash<DigitizerConfig>{}({5, "U", 0.0}),
              std::hash<DigitizerConfig>{}({5, "U", -0.0}));
    std::unordered_set<DigitizerConfig> distinct{
        base,         {std::nullopt, "U", 90}, {5, std::nullopt, 90}, {5, "u", 90},
        {6, "U", 90}, {5, "U", 270},           {5, "U", 90, "DP-1"},  {5, "U", 90, "DP-2"}};
    EXPECT_EQ(distinct.size(), 8u);
    EXPECT_NE(base, (DigitizerConfig{std::nullopt, "U", 90}));
    EXPECT_EQ(DigitizerConfig{}, (DigitizerConfig{std::nullopt, std::nullopt, 0}));
}

}  // namespace
}  // namespace mivu
