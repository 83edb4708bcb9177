/*
 * Runs the shared run loop contract tests against the simulated loop, with a harness that jumps
 * the virtual clock to each next timer instead of waiting.
 */
#include <memory>

#include "platform/RunLoopContract.h"
#include "platform/sim/SimRunLoop.h"

namespace mivu::test {
namespace {

// Runs the virtual clock from timer to timer, as far as the condition needs.
class SimHarness final : public RunLoopHarness {
  public:
    platform::RunLoop& loop() override { return loop_; }
    bool runUntil(const std::function<bool()>& done, double seconds) override {
        double end = loop_.now() + seconds;
        // Posted work needs no timer, so it runs before the condition is first checked.
        loop_.runPending();
        while (!done()) {
            auto next = loop_.nextTimerTime();
            // A timer due exactly at the end still runs.
            if (!next || *next > end) break;
            loop_.advance(*next - loop_.now());
        }
        return done();
    }

  private:
    platform::sim::SimRunLoop loop_;
};

INSTANTIATE_TEST_SUITE_P(Sim, RunLoopContractTest,
                         ::testing::Values(RunLoopKind{
                             "Sim", [] { return std::make_unique<SimHarness>(); }}),
                         runLoopKindName);

}  // namespace
}  // namespace mivu::test
