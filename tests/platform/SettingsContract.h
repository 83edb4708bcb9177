#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Settings.h"

namespace mivu::test {

// One settings storage under the contract tests.
class SettingsStorageHarness {
  public:
    virtual ~SettingsStorageHarness() = default;
    // The storage as the program opens it at start: a second call opens the same settings
    // again (a file storage reads the file anew), so that what one wrote the next reads.
    virtual std::shared_ptr<platform::SettingsStorage> open() = 0;
};

struct SettingsStorageKind {
    std::string name;
    std::function<std::unique_ptr<SettingsStorageHarness>()> make;
};

// One stored value and what each typed reader makes of it.
struct ConversionCase {
    std::string name;
    platform::SettingsValue stored;
    double asDouble;
    int64_t asInteger;
    bool asBool;
    std::optional<std::string> asString;
    friend void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<ConversionCase>& settingsConversionCases();

// The typed readers on values written through a storage and read back by the next opening.
// A test program instantiates the suites for its storage:
//   INSTANTIATE_TEST_SUITE_P(Sim, SettingsConversionContractTest,
//       ::testing::Combine(::testing::Values(kind),
//       ::testing::ValuesIn(settingsConversionCases())), settingsConversionCaseName);
//   INSTANTIATE_TEST_SUITE_P(Sim, SettingsStoreContractTest, ::testing::Values(kind),
//                            settingsStorageKindName);
class SettingsConversionContractTest
    : public ::testing::TestWithParam<std::tuple<SettingsStorageKind, ConversionCase>> {
  protected:
    void SetUp() override { harness_ = std::get<0>(GetParam()).make(); }
    void TearDown() override { harness_.reset(); }
    std::shared_ptr<platform::SettingsStorage> open() { return harness_->open(); }
    const ConversionCase& conversion() const { return std::get<1>(GetParam()); }

  private:
    std::unique_ptr<SettingsStorageHarness> harness_;
};

class SettingsStoreContractTest : public ::testing::TestWithParam<SettingsStorageKind> {
  protected:
    void SetUp() override { harness_ = GetParam().make(); }
    void TearDown() override { harness_.reset(); }
    std::shared_ptr<platform::SettingsStorage> open() { return harness_->open(); }

  private:
    std::unique_ptr<SettingsStorageHarness> harness_;
};

std::string settingsConversionCaseName(
    const ::testing::TestParamInfo<std::tuple<SettingsStorageKind, ConversionCase>>& info);
std::string settingsStorageKindName(const ::testing::TestParamInfo<SettingsStorageKind>& info);

}  // namespace mivu::test
