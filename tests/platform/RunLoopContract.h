#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"

namespace mivu::test {

// One run loop under the contract tests, with the means to turn it.
class RunLoopHarness {
  public:
    virtual ~RunLoopHarness() = default;
    virtual platform::RunLoop& loop() = 0;
    // Turns the loop until `done` answers true or `seconds` have passed on the loop's clock;
    // answers `done`'s last answer.
    virtual bool runUntil(const std::function<bool()>& done, double seconds) = 0;
};

struct RunLoopKind {
    std::string name;
    std::function<std::unique_ptr<RunLoopHarness>()> make;
};

// The rules every run loop keeps (platform/RunLoop.h). A test program instantiates the suite
// for its loop:
//   INSTANTIATE_TEST_SUITE_P(Sim, RunLoopContractTest, ::testing::Values(RunLoopKind{...}),
//                            runLoopKindName);
// Delays are a few milliseconds, so that the suite is quick on a real clock too.
class RunLoopContractTest : public ::testing::TestWithParam<RunLoopKind> {
  protected:
    void SetUp() override { harness_ = GetParam().make(); }
    void TearDown() override { harness_.reset(); }

    platform::RunLoop& loop() { return harness_->loop(); }
    bool runUntil(const std::function<bool()>& done, double seconds = 5) {
        return harness_->runUntil(done, seconds);
    }

  private:
    std::unique_ptr<RunLoopHarness> harness_;
};

std::string runLoopKindName(const ::testing::TestParamInfo<RunLoopKind>& info);

}  // namespace mivu::test
