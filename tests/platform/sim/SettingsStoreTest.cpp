/*
 * Runs the shared settings contract suites on the in-memory storage, then checks what can be seen
 * by looking into that storage directly. The contract suites get their storage through a harness
 * factory. The fixture instead gives the same storage object to the store and to the test, so a
 * call on the store can be compared with the values held and the list of keys written.
 */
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
#include "platform/SettingsContract.h"
#include "platform/sim/SimSettingsStorage.h"

namespace mivu::platform::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::SettingsConversionContractTest;
using test::SettingsStoreContractTest;

// The one in-memory storage, opened again and again.
class SimSettingsHarness final : public test::SettingsStorageHarness {
  public:
    // Returning the same object keeps earlier writes visible after a reopen, as they would be in a
    // persistent store.
    std::shared_ptr<SettingsStorage> open() override { return storage_; }

  private:
    std::shared_ptr<SimSettingsStorage> storage_ = std::make_shared<SimSettingsStorage>();
};

// The factory makes a new harness per call, and with it a new empty storage, so harnesses do not
// see each other's values.
const test::SettingsStorageKind kSimStorage{"Sim",
                                            [] { return std::make_unique<SimSettingsHarness>(); }};

INSTANTIATE_TEST_SUITE_P(Sim, SettingsConversionContractTest,
                         ::testing::Combine(::testing::Values(kSimStorage),
                                            ::testing::ValuesIn(test::settingsConversionCases())),
                         test::settingsConversionCaseName);
INSTANTIATE_TEST_SUITE_P(Sim, SettingsStoreContractTest, ::testing::Values(kSimStorage),
                         test::settingsStorageKindName);

class SettingsStoreTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimSettingsStorage> storage = std::make_shared<SimSettingsStorage>();
    // Must stay below storage: members are initialized in declaration order and the store is built
    // from it.
    SettingsStore store{storage};
};

TEST_F(SettingsStoreTest, RegisteredDefaultsAreFallbacksThatAreNeverWritten) {
    store.registerDefaults({{"doubleClickDistance", int64_t{8}}, {"flag", true}});
    // The default was registered as the integer 8, so this read also covers the conversion to 8.0.
    EXPECT_EQ(store.doubleForKey("doubleClickDistance"), 8.0);
    EXPECT_TRUE(store.boolForKey("flag"));
    EXPECT_THAT(storage->values(), IsEmpty());
    EXPECT_THAT(storage->writtenKeys(), IsEmpty());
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
    // Keys are listed in the order of the writes; a sorted list would start with "b".
    EXPECT_THAT(storage->writtenKeys(), ElementsAre("d", "i", "b", "o"));
}

TEST_F(SettingsStoreTest, SeedingIsNotCountedAsAWrite) {
    // Seeding bypasses the store, so a test can prepare values and still find only the store's own
    // writes in the log.
    storage->seed("holdDuration", 0.5);
    EXPECT_EQ(store.doubleForKey("holdDuration"), 0.5);
    EXPECT_THAT(storage->writtenKeys(), IsEmpty());
}

}  // namespace
}  // namespace mivu::platform::sim
