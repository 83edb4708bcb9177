#include <memory>

#include "platform/RunLoopContract.h"
#include "platform/linux/PollRunLoop.h"

namespace mivu::test {
namespace {

class PollHarness final : public RunLoopHarness {
  public:
    platform::RunLoop& loop() override { return loop_; }
    bool runUntil(const std::function<bool()>& done, double seconds) override {
        return loop_.runUntil(done, seconds);
    }

  private:
    platform::linux::PollRunLoop loop_;
};

INSTANTIATE_TEST_SUITE_P(Poll, RunLoopContractTest,
                         ::testing::Values(RunLoopKind{
                             "Poll", [] { return std::make_unique<PollHarness>(); }}),
                         runLoopKindName);

}  // namespace
}  // namespace mivu::test
