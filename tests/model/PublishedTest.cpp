#include "model/Published.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimPlatform.h"

namespace mivu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PublishedTest : public ::testing::Test {
  protected:
    platform::sim::SimPlatform sim;
    Signal<> willChange;
    Published<int> property{1, &willChange};
    std::vector<std::string> log;
};

TEST_F(PublishedTest, SubscribingDeliversTheCurrentValueAtOnce) {
    std::vector<int> received;
    auto subscription = property.subscribe([&](int value) { received.push_back(value); });
    EXPECT_THAT(received, ElementsAre(1));
}

TEST_F(PublishedTest, AnAssignmentSignalsWillChangeThenDeliversThenStores) {
    auto onWillChange = willChange.subscribe(
        [&] { log.push_back("will change, stored " + std::to_string(property.get())); });
    auto onValue = property.subscribe([&](int value) {
        log.push_back("deliver " + std::to_string(value) + ", stored " +
                      std::to_string(property.get()));
    });
    log.clear();
    property = 2;
    EXPECT_THAT(log, ElementsAre("will change, stored 1", "deliver 2, stored 1"));
    EXPECT_EQ(property.get(), 2);
}

TEST_F(PublishedTest, AnEqualValueStillNotifies) {
    int willChangeCount = 0;
    std::vector<int> received;
    auto onWillChange = willChange.subscribe([&] { ++willChangeCount; });
    auto onValue = property.subscribe([&](int value) { received.push_back(value); });
    property = 1;
    property = 1;
    EXPECT_EQ(willChangeCount, 2);
    EXPECT_THAT(received, ElementsAre(1, 1, 1));
}

TEST_F(PublishedTest, SubscribersHearEachValueInTheOrderTheySubscribed) {
    auto first = property.subscribe([&](int value) { log.push_back("a" + std::to_string(value)); });
    auto second =
        property.subscribe([&](int value) { log.push_back("b" + std::to_string(value)); });
    log.clear();
    property = 5;
    EXPECT_THAT(log, ElementsAre("a5", "b5"));
}

TEST_F(PublishedTest, ASubscriptionEndsWithItsHandle) {
    std::vector<int> received;
    {
        auto subscription = property.subscribe([&](int value) { received.push_back(value); });
        property = 2;
    }
    property = 3;
    EXPECT_THAT(received, ElementsAre(1, 2));
}

TEST_F(PublishedTest, AMovedHandleKeepsTheSubscriptionAndCancelEndsIt) {
    std::vector<int> received;
    Subscription kept;
    {
        auto subscription = property.subscribe([&](int value) { received.push_back(value); });
        kept = std::move(subscription);
    }
    property = 2;
    kept.cancel();
    property = 3;
    EXPECT_THAT(received, ElementsAre(1, 2));
}

TEST_F(PublishedTest, AReceiverMayEndItsOwnAndOthersSubscriptionsDuringADelivery) {
    std::optional<Subscription> self;
    std::optional<Subscription> later;
    std::vector<std::string> heard;
    self = property.subscribe([&](int value) {
        heard.push_back("self " + std::to_string(value));
        if (value == 2) {
            self.reset();
            later.reset();
        }
    });
    later =
        property.subscribe([&](int value) { heard.push_back("later " + std::to_string(value)); });
    heard.clear();
    property = 2;
    property = 3;
    EXPECT_THAT(heard, ElementsAre("self 2"));
}

TEST_F(PublishedTest, AReceiverAddedDuringADeliveryHearsOnlyItsCurrentValueAndLaterOnes) {
    std::vector<Subscription> added;
    std::vector<int> heardByAdded;
    auto adder = property.subscribe([&](int value) {
        if (value == 2) {
            added.push_back(property.subscribe([&](int v) { heardByAdded.push_back(v); }));
        }
    });
    property = 2;
    property = 3;
    // Subscribing during the delivery of 2 sees the value still stored (1), then 3.
    EXPECT_THAT(heardByAdded, ElementsAre(1, 3));
}

TEST_F(PublishedTest, AHandleMayOutliveTheProperty) {
    Subscription subscription;
    {
        Published<int> shortLived{7};
        subscription = shortLived.subscribe([](int) {});
    }
    subscription.cancel();  // must not touch the destroyed property
    SUCCEED();
}

TEST_F(PublishedTest, MainQueueDeliveryWaitsForTheRunLoopAndKeepsEachValue) {
    std::vector<int> received;
    auto subscription =
        property.subscribeOnMainQueue([&](int value) { received.push_back(value); });
    property = 2;
    property = 3;
    EXPECT_THAT(received, IsEmpty());
    sim.runLoop->runPending();
    EXPECT_THAT(received, ElementsAre(1, 2, 3));
}

TEST_F(PublishedTest, MainQueueDeliveriesInFlightAreDroppedWhenTheHandleEnds) {
    std::vector<int> received;
    {
        auto subscription =
            property.subscribeOnMainQueue([&](int value) { received.push_back(value); });
        property = 2;
    }
    property = 3;
    sim.runLoop->runPending();
    EXPECT_THAT(received, IsEmpty());
}

}  // namespace
}  // namespace mivu
