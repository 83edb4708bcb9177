#include "platform/linux/ChangeCoalescer.h"

#include <gtest/gtest.h>

#include "platform/sim/SimRunLoop.h"

namespace mivu::platform::linux {
namespace {

class ChangeCoalescerTest : public ::testing::Test {
  protected:
    std::shared_ptr<sim::SimRunLoop> runLoop = std::make_shared<sim::SimRunLoop>();
    std::vector<double> deliveries;
    ChangeCoalescer coalescer{runLoop, 0.1, [this] { deliveries.push_back(runLoop->now()); }};
};

TEST_F(ChangeCoalescerTest, ABurstOfNoticesIsOneDeliveryAfterTheSettlePeriod) {
    coalescer.notice();
    runLoop->advance(0.05);
    coalescer.notice();
    coalescer.notice();
    runLoop->advance(0.04);
    EXPECT_TRUE(deliveries.empty());
    runLoop->advance(0.5);
    EXPECT_EQ(deliveries, (std::vector<double>{0.1}));
}

TEST_F(ChangeCoalescerTest, ANoticeAfterADeliveryIsDeliveredAgain) {
    coalescer.notice();
    runLoop->advance(0.2);
    coalescer.notice();
    runLoop->advance(0.2);
    EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(ChangeCoalescerTest, NothingIsDeliveredAfterTheCoalescerIsGone) {
    {
        ChangeCoalescer gone(runLoop, 0.1, [this] { deliveries.push_back(-1); });
        gone.notice();
    }
    runLoop->advance(1);
    EXPECT_TRUE(deliveries.empty());
}

}  // namespace
}  // namespace mivu::platform::linux
