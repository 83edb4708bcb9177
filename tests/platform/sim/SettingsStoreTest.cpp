#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/Settings.h"
#include "platform/sim/SimSettingsStorage.h"

namespace mivu::platform::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int64_t kMaxInteger = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInteger = std::numeric_limits<int64_t>::min();

// One stored value and what each typed reader makes of it.
struct ConversionCase {
    std::string name;
    SettingsValue stored;
    double asDouble;
    int64_t asInteger;
    bool asBool;
    std::optional<std::string> asString;
    friend void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsConversionTest : public ::testing::TestWithParam<ConversionCase> {
  protected:
    std::shared_ptr<SimSettingsStorage> storage = std::make_shared<SimSettingsStorage>();
    SettingsStore store{storage};
};

TEST_P(SettingsConversionTest, EachReaderConvertsTheStoredValue) {
    const ConversionCase& c = GetParam();
    storage->seed("key", c.stored);
    double asDouble = store.doubleForKey("key");
    if (std::isnan(c.asDouble)) {
        EXPECT_TRUE(std::isnan(asDouble));
    } else {
        EXPECT_EQ(asDouble, c.asDouble);
    }
    EXPECT_EQ(store.integerForKey("key"), c.asInteger);
    EXPECT_EQ(store.boolForKey("key"), c.asBool);
    EXPECT_EQ(store.stringForKey("key"), c.asString);
}

TEST_P(SettingsConversionTest, ARegisteredValueConvertsLikeAStoredOne) {
    const ConversionCase& c = GetParam();
    store.registerDefaults({{"key", c.stored}});
    EXPECT_EQ(store.integerForKey("key"), c.asInteger);
    EXPECT_EQ(store.boolForKey("key"), c.asBool);
    EXPECT_EQ(store.stringForKey("key"), c.asString);
}

const ConversionCase kConversions[] = {
    {"integer", int64_t{8}, 8.0, 8, true, "8"},
    {"zero_integer", int64_t{0}, 0.0, 0, false, "0"},
    {"negative_integer", int64_t{-3}, -3.0, -3, true, "-3"},
    {"largest_integer", kMaxInteger, 9223372036854775807.0, kMaxInteger, true,
     "9223372036854775807"},
    {"real", 0.1, 0.1, 0, true, "0.1"},
    {"real_with_fraction", 2.9, 2.9, 2, true, "2.9"},
    {"negative_real_truncates_towards_zero", -2.9, -2.9, -2, true, "-2.9"},
    {"zero_real", 0.0, 0.0, 0, false, "0"},
    {"real_beyond_integers", 1e300, 1e300, kMaxInteger, true, "1e+300"},
    {"negative_real_beyond_integers", -1e300, -1e300, kMinInteger, true, "-1e+300"},
    {"not_a_number", std::nan(""), std::nan(""), 0, true, "nan"},
    {"true", true, 0.0, 1, true, "1"},
    {"false", false, 0.0, 0, false, "0"},
    {"text_YES", std::string("YES"), 0.0, 0, true, "YES"},
    {"text_yes_lower_case", std::string("yes"), 0.0, 0, true, "yes"},
    {"text_NO", std::string("NO"), 0.0, 0, false, "NO"},
    {"text_true", std::string("true"), 0.0, 0, true, "true"},
    {"text_TRUE", std::string("TRUE"), 0.0, 0, true, "TRUE"},
    {"text_false", std::string("false"), 0.0, 0, false, "false"},
    {"text_1", std::string("1"), 1.0, 1, true, "1"},
    {"text_0", std::string("0"), 0.0, 0, false, "0"},
    {"text_other_word", std::string("maybe"), 0.0, 0, false, "maybe"},
    {"text_empty", std::string(""), 0.0, 0, false, ""},
    {"text_decimal", std::string("0.25"), 0.25, 0, false, "0.25"},
    {"text_with_space_sign_and_tail", std::string("  +12.5mm"), 12.5, 12, false, "  +12.5mm"},
    {"text_negative", std::string("-7"), -7.0, -7, false, "-7"},
    {"text_exponent", std::string("2.5e2"), 250.0, 2, false, "2.5e2"},
    {"text_leading_point", std::string(".5"), 0.5, 0, false, ".5"},
    {"text_integer_beyond_range", std::string("99999999999999999999"), 1e20, kMaxInteger, false,
     "99999999999999999999"},
    {"text_negative_beyond_range", std::string("-99999999999999999999"), -1e20, kMinInteger, false,
     "-99999999999999999999"},
    {"text_too_large_for_a_double", std::string("1e400"), kInfinity, 1, false, "1e400"},
    {"text_too_small_for_a_double", std::string("1e-400"), 0.0, 1, false, "1e-400"},
    {"text_hexadecimal_is_not_read", std::string("0x10"), 0.0, 0, false, "0x10"},
    {"text_infinity_is_not_read", std::string("inf"), 0.0, 0, false, "inf"},
    {"data", SettingsData{1, 2, 3}, 0.0, 0, false, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsConversionTest, ::testing::ValuesIn(kConversions),
                         [](const auto& testCase) { return testCase.param.name; });

class SettingsStoreTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimSettingsStorage> storage = std::make_shared<SimSettingsStorage>();
    SettingsStore store{storage};
};

TEST_F(SettingsStoreTest, AKeyWithoutAnyValueReadsAsNothing) {
    EXPECT_EQ(store.doubleForKey("missing"), 0.0);
    EXPECT_EQ(store.integerForKey("missing"), 0);
    EXPECT_FALSE(store.boolForKey("missing"));
    EXPECT_EQ(store.dataForKey("missing"), std::nullopt);
    EXPECT_EQ(store.stringForKey("missing"), std::nullopt);
    EXPECT_EQ(store.objectForKey("missing"), std::nullopt);
}

TEST_F(SettingsStoreTest, RegisteredDefaultsAreFallbacksThatAreNeverWritten) {
    store.registerDefaults({{"doubleClickDistance", int64_t{8}}, {"flag", true}});
    EXPECT_EQ(store.doubleForKey("doubleClickDistance"), 8.0);
    EXPECT_TRUE(store.boolForKey("flag"));
    EXPECT_THAT(storage->values(), IsEmpty());
    EXPECT_THAT(storage->writtenKeys(), IsEmpty());
}

TEST_F(SettingsStoreTest, AStoredValueHidesTheRegisteredOneUntilItIsRemoved) {
    store.registerDefaults({{"holdDuration", 0.1}});
    store.setDouble("holdDuration", 0.3);
    EXPECT_EQ(store.doubleForKey("holdDuration"), 0.3);
    store.removeObjectForKey("holdDuration");
    EXPECT_EQ(store.doubleForKey("holdDuration"), 0.1);
}

TEST_F(SettingsStoreTest, RegisteringAKeyAgainReplacesOnlyThatFallback) {
    store.registerDefaults({{"a", int64_t{1}}, {"b", int64_t{2}}});
    store.registerDefaults({{"a", int64_t{5}}});
    EXPECT_EQ(store.integerForKey("a"), 5);
    EXPECT_EQ(store.integerForKey("b"), 2);
}

TEST_F(SettingsStoreTest, WritersStoreTheKindTheyName) {
    store.setDouble("d", 2.0);
    store.setInteger("i", 2);
    store.setBool("b", true);
    store.setObject("o", SettingsData{0x7b, 0x7d});
    EXPECT_EQ(storage->values().at("d"), SettingsValue(2.0));
    EXPECT_EQ(storage->values().at("i"), SettingsValue(int64_t{2}));
    EXPECT_EQ(storage->values().at("b"), SettingsValue(true));
    EXPECT_EQ(store.dataForKey("o"), (SettingsData{0x7b, 0x7d}));
    EXPECT_THAT(storage->writtenKeys(), ElementsAre("d", "i", "b", "o"));
}

TEST_F(SettingsStoreTest, DataIsNotMadeFromText) {
    storage->seed("digitizerConfigs", std::string("{}"));
    EXPECT_EQ(store.dataForKey("digitizerConfigs"), std::nullopt);
}

TEST_F(SettingsStoreTest, SeedingIsNotCountedAsAWrite) {
    storage->seed("holdDuration", 0.5);
    EXPECT_EQ(store.doubleForKey("holdDuration"), 0.5);
    EXPECT_THAT(storage->writtenKeys(), IsEmpty());
}

}  // namespace
}  // namespace mivu::platform::sim
