#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>

#include <cerrno>

#include "HidrawFixture.h"
#include "platform/linux/EvdevGrabs.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The 3M touchscreen's multi-touch interface, which the kernel gave two evdev nodes; its mouse
// interface has one of its own.
class HidrawSeizeTest : public HidrawFixture {
  protected:
    void SetUp() override {
        threeM = plug3M();
        start();
        touch = device(threeM.interfaces[0].hidraw);
        mouse = device(threeM.interfaces[1].hidraw);
        ASSERT_TRUE(touch && mouse);
    }
    // The grab calls on a node: 1 for a grab, 0 for a release.
    std::vector<int> grabCalls(const std::string& evdev) const {
        std::vector<int> calls;
        for (const auto& call : bed.ioctls(evdev)) {
            if (call.request == EVIOCGRAB) calls.push_back(call.data.at(0));
        }
        return calls;
    }
    const std::string& event(size_t n) const { return threeM.interfaces[0].evdev.at(n); }
    void sendTouch(int64_t x, bool down) {
        ASSERT_TRUE(streams.send(touch->node().devnode, touch3M(*touch, x, down)));
        int64_t seen = -1;
        const HIDElement* xElement =
            findInput(*touch, 0x10, hid_usage::kUsagePageGenericDesktop, hid_usage::kUsageX);
        ASSERT_TRUE(waitFor([&] {
            auto value = touch->getValue(*xElement);
            seen = value ? value->integerValue : -1;
            return seen == x;
        }));
    }

    MockedUsbDevice threeM;
    std::shared_ptr<HidrawDevice> touch;
    std::shared_ptr<HidrawDevice> mouse;
};

TEST_F(HidrawSeizeTest, SeizeGrabsTheEvdevNodesOfThatHidDeviceOnlyUntilTheLastOpenCloses) {
    ASSERT_EQ(touch->open(0), kIOReturnSuccess);
    EXPECT_TRUE(grabCalls(event(0)).empty()) << "an open without seize grabs nothing";
    ASSERT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_TRUE(touch->isSeized());
    EXPECT_TRUE(bed.isGrabbed(event(0)));
    EXPECT_TRUE(bed.isGrabbed(event(1)));
    EXPECT_TRUE(grabCalls(threeM.interfaces[1].evdev[0]).empty());

    ASSERT_EQ(touch->close(), kIOReturnSuccess);
    EXPECT_FALSE(bed.isGrabbed(event(0))) << "no open in force asks for seize";
    EXPECT_THAT(grabCalls(event(0)), ElementsAre(1, 0));
    ASSERT_EQ(touch->close(), kIOReturnSuccess);
    EXPECT_THAT(grabCalls(event(1)), ElementsAre(1, 0));
}

TEST_F(HidrawSeizeTest, NodesAreCountedPerHolderAndGrabbedOnce) {
    ASSERT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    // The mouse-interface driver's own hold on the same node.
    EvdevGrabs& grabs = facility->grabs();
    ASSERT_EQ(grabs.hold(event(0)), 0);
    EXPECT_EQ(grabs.holdCount(event(0)), 2);
    ASSERT_EQ(touch->close(), kIOReturnSuccess);
    EXPECT_TRUE(bed.isGrabbed(event(0))) << "the other holder still holds it";
    EXPECT_FALSE(bed.isGrabbed(event(1)));
    grabs.release(event(0));
    EXPECT_FALSE(bed.isGrabbed(event(0)));
    EXPECT_THAT(grabCalls(event(0)), ElementsAre(1, 0));
}

TEST_F(HidrawSeizeTest, EvdevNodeThatAppearsWhileSeizedIsGrabbedAndOneThatGoesIsForgotten) {
    ASSERT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    std::string late = bed.addEvdevNode(threeM.interfaces[0].hidSyspath);
    ASSERT_TRUE(waitFor([&] { return bed.isGrabbed(late); }));
    EXPECT_EQ(facility->grabs().holdCount(late), 1);
    bed.remove(threeM.interfaces[0].evdevSyspaths[0]);
    ASSERT_TRUE(waitFor([&] { return facility->grabs().holdCount(event(0)) == 0; }));
    ASSERT_EQ(touch->close(), kIOReturnSuccess);
    EXPECT_FALSE(bed.isGrabbed(late));
}

TEST_F(HidrawSeizeTest, RefusedGrabIsPrintedAndTheDeviceWorksUnseized) {
    bed.failGrabs(event(1), EBUSY);
    ::testing::internal::CaptureStderr();
    auto manager = facility->createManager();
    manager->setDeviceMatching({kTouchScreen});
    manager->open(kIOHIDOptionsTypeSeizeDevice);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed,
                HasSubstr("Exclusive access to " + event(1) + " (" + touch->node().devnode +
                          ") refused: Device or resource busy, another program holds it "
                          "(0xe00002c5); the device works without it"));
    EXPECT_TRUE(touch->isOpen()) << "the manager's open is in force";
    sendTouch(1234, true);
    manager->close();
    EXPECT_FALSE(touch->isOpen());
    EXPECT_EQ(touch->close(), kIOReturnNotOpen);
}

TEST_F(HidrawSeizeTest, DirectOpenWhoseGrabIsRefusedLeavesTheDeviceAsItWas) {
    bed.failGrabs(event(1), EBUSY);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess);
    EXPECT_FALSE(touch->isOpen());
    EXPECT_FALSE(bed.isGrabbed(event(0))) << "the grab it got is given back";
    EXPECT_EQ(touch->close(), kIOReturnNotOpen) << "nothing to undo";

    ASSERT_EQ(touch->open(0), kIOReturnSuccess);
    EXPECT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(touch->isOpen());
    EXPECT_FALSE(touch->isSeized());
    EXPECT_EQ(touch->close(), kIOReturnSuccess);
    EXPECT_EQ(touch->close(), kIOReturnNotOpen);
}

TEST_F(HidrawSeizeTest, GrabWaitsUntilNoContactIsDownAndALateRefusalIsPrinted) {
    ASSERT_EQ(touch->open(0), kIOReturnSuccess);
    sendTouch(100, true);
    bed.failGrabs(event(1), EBUSY);
    EXPECT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess) << "returns at once";
    EXPECT_TRUE(touch->isGrabPending());
    EXPECT_TRUE(grabCalls(event(0)).empty());
    sendTouch(200, true);
    EXPECT_TRUE(grabCalls(event(0)).empty()) << "still touching";

    ::testing::internal::CaptureStderr();
    sendTouch(300, false);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bed.isGrabbed(event(0)));
    EXPECT_FALSE(touch->isGrabPending());
    EXPECT_THAT(printed, HasSubstr("Exclusive access to " + event(1)));
}

TEST_F(HidrawSeizeTest, ContactsOfAnEarlierOpenDoNotHoldBackTheGrab) {
    ASSERT_EQ(touch->open(0), kIOReturnSuccess);
    sendTouch(100, true);
    ASSERT_EQ(touch->close(), kIOReturnSuccess);
    // The finger may have lifted while nobody read the node.
    ASSERT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_FALSE(touch->isGrabPending());
    EXPECT_TRUE(bed.isGrabbed(event(0)));
}

TEST_F(HidrawSeizeTest, ClosingTheFacilityLetsGoOfEveryGrab) {
    ASSERT_EQ(touch->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    ASSERT_TRUE(bed.isGrabbed(event(0)));
    touch.reset();
    mouse.reset();
    facility.reset();
    EXPECT_FALSE(bed.isGrabbed(event(0)));
    EXPECT_FALSE(bed.isGrabbed(event(1)));
}

}  // namespace
}  // namespace mivu::platform::linux::test
