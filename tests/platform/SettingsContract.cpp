#include "platform/SettingsContract.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace mivu::test {

using platform::SettingsData;
using platform::SettingsStore;
using platform::SettingsValue;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int64_t kMaxInteger = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInteger = std::numeric_limits<int64_t>::min();

bool sameValue(const SettingsValue& a, const SettingsValue& b) {
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x)) return std::isnan(*y);
    return a == b;
}

TEST_P(SettingsConversionContractTest, EachReaderConvertsTheStoredValue) {
    const ConversionCase& c = conversion();
    open()->setValue("key", c.stored);
    SettingsStore store(open());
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

TEST_P(SettingsConversionContractTest, AStoredValueReadsBackAsTheKindItWasWrittenWith) {
    const ConversionCase& c = conversion();
    open()->setValue("key", c.stored);
    auto read = open()->value("key");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->index(), c.stored.index());
    EXPECT_TRUE(sameValue(*read, c.stored));
}

TEST_P(SettingsConversionContractTest, ARegisteredValueConvertsLikeAStoredOne) {
    const ConversionCase& c = conversion();
    SettingsStore store(open());
    store.registerDefaults({{"key", c.stored}});
    EXPECT_EQ(store.integerForKey("key"), c.asInteger);
    EXPECT_EQ(store.boolForKey("key"), c.asBool);
    EXPECT_EQ(store.stringForKey("key"), c.asString);
}

TEST_P(SettingsStoreContractTest, AKeyWithoutAnyValueReadsAsNothing) {
    SettingsStore store(open());
    EXPECT_EQ(store.doubleForKey("missing"), 0.0);
    EXPECT_EQ(store.integerForKey("missing"), 0);
    EXPECT_FALSE(store.boolForKey("missing"));
    EXPECT_EQ(store.dataForKey("missing"), std::nullopt);
    EXPECT_EQ(store.stringForKey("missing"), std::nullopt);
    EXPECT_EQ(store.objectForKey("missing"), std::nullopt);
}

TEST_P(SettingsStoreContractTest, RegisteredDefaultsAreFallbacksThatAreNeverStored) {
    SettingsStore store(open());
    store.registerDefaults({{"doubleClickDistance", int64_t{8}}, {"flag", true}});
    EXPECT_EQ(store.doubleForKey("doubleClickDistance"), 8.0);
    EXPECT_TRUE(store.boolForKey("flag"));
    store.setInteger("other", 1);
    auto reopened = open();
    EXPECT_EQ(reopened->value("doubleClickDistance"), std::nullopt);
    EXPECT_EQ(reopened->value("flag"), std::nullopt);
}

TEST_P(SettingsStoreContractTest, AStoredValueHidesTheRegisteredOneUntilItIsRemoved) {
    SettingsStore store(open());
    store.registerDefaults({{"holdDuration", 0.1}});
    store.setDouble("holdDuration", 0.3);
    SettingsStore reopened(open());
    reopened.registerDefaults({{"holdDuration", 0.1}});
    EXPECT_EQ(reopened.doubleForKey("holdDuration"), 0.3);
    reopened.removeObjectForKey("holdDuration");
    EXPECT_EQ(reopened.doubleForKey("holdDuration"), 0.1);
    EXPECT_EQ(open()->value("holdDuration"), std::nullopt);
}

TEST_P(SettingsStoreContractTest, RegisteringAKeyAgainReplacesOnlyThatFallback) {
    SettingsStore store(open());
    store.registerDefaults({{"a", int64_t{1}}, {"b", int64_t{2}}});
    store.registerDefaults({{"a", int64_t{5}}});
    EXPECT_EQ(store.integerForKey("a"), 5);
    EXPECT_EQ(store.integerForKey("b"), 2);
}

TEST_P(SettingsStoreContractTest, WritersStoreTheKindTheyName) {
    SettingsStore store(open());
    store.setDouble("d", 2.0);
    store.setInteger("i", 2);
    store.setBool("b", true);
    store.setObject("o", SettingsData{0x7b, 0x7d});
    store.setObject("s", std::string("2"));
    auto reopened = open();
    EXPECT_EQ(reopened->value("d"), SettingsValue(2.0));
    EXPECT_EQ(reopened->value("i"), SettingsValue(int64_t{2}));
    EXPECT_EQ(reopened->value("b"), SettingsValue(true));
    EXPECT_EQ(reopened->value("o"), SettingsValue(SettingsData{0x7b, 0x7d}));
    EXPECT_EQ(reopened->value("s"), SettingsValue(std::string("2")));
}

TEST_P(SettingsStoreContractTest, AValueOfAnotherKindReplacesTheFormer) {
    auto storage = open();
    storage->setValue("holdDuration", int64_t{1});
    storage->setValue("holdDuration", 0.25);
    EXPECT_EQ(open()->value("holdDuration"), SettingsValue(0.25));
    storage->setValue("holdDuration", std::string("long"));
    EXPECT_EQ(open()->value("holdDuration"), SettingsValue(std::string("long")));
}

TEST_P(SettingsStoreContractTest, KeysAreTakenWhole) {
    auto storage = open();
    const char* keys[] = {"a/b", "a", "b", "a\\b", "a%2Fb", "with space", "ümlaut"};
    int64_t n = 0;
    for (const char* key : keys) storage->setValue(key, n++);
    auto reopened = open();
    n = 0;
    for (const char* key : keys) EXPECT_EQ(reopened->value(key), SettingsValue(n++)) << key;
}

TEST_P(SettingsStoreContractTest, DataIsNotMadeFromText) {
    open()->setValue("digitizerConfigs", std::string("{}"));
    SettingsStore store(open());
    EXPECT_EQ(store.dataForKey("digitizerConfigs"), std::nullopt);
}

}  // namespace

const std::vector<ConversionCase>& settingsConversionCases() {
    static const std::vector<ConversionCase> cases = {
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
        {"text_negative_beyond_range", std::string("-99999999999999999999"), -1e20, kMinInteger,
         false, "-99999999999999999999"},
        {"text_too_large_for_a_double", std::string("1e400"), kInfinity, 1, false, "1e400"},
        {"text_too_small_for_a_double", std::string("1e-400"), 0.0, 1, false, "1e-400"},
        {"text_hexadecimal_is_not_read", std::string("0x10"), 0.0, 0, false, "0x10"},
        {"text_infinity_is_not_read", std::string("inf"), 0.0, 0, false, "inf"},
        {"data", SettingsData{1, 2, 3}, 0.0, 0, false, std::nullopt},
    };
    return cases;
}

std::string settingsConversionCaseName(
    const ::testing::TestParamInfo<std::tuple<SettingsStorageKind, ConversionCase>>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

std::string settingsStorageKindName(const ::testing::TestParamInfo<SettingsStorageKind>& info) {
    return info.param.name;
}

}  // namespace mivu::test
