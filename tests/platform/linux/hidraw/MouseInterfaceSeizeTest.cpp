#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>

#include <cerrno>

#include "HidrawFixture.h"
#include "platform/linux/EvdevGrabs.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the mouse-interface driver does with a touchscreen's mouse interface: a manager matching
// mice and pointers finds it, and the interface is opened with the seize option. The LG
// touchscreen has one interface with a touch screen and a mouse collection; the kernel made an
// event node for each.
class MouseInterfaceSeizeTest : public HidrawFixture {
  protected:
    void SetUp() override {
        lg = plugLG();
        start();
    }

    // A manager like the touch path's or the pointer seizer's, open with `options`; answers
    // the device it matched.
    std::unique_ptr<HIDManager> openManager(std::vector<HIDUsagePair> matching, uint32_t options,
                                            HIDDeviceRef& matched) {
        auto manager = facility->createManager();
        manager->setDeviceMatching(std::move(matching));
        manager->registerDeviceMatchingCallback(
            [&matched](IOReturn, HIDManager*, const HIDDeviceRef& device) { matched = device; });
        manager->open(options);
        settle();
        EXPECT_TRUE(matched) << "reported on the next turn";
        return manager;
    }
    std::unique_ptr<HIDManager> openPointerManager(HIDDeviceRef& matched) {
        return openManager({kMouse, kPointer}, kIOHIDOptionsTypeNone, matched);
    }
    std::unique_ptr<HIDManager> openTouchPath(uint32_t options) {
        HIDDeviceRef matched;
        return openManager({kTouchScreen}, options, matched);
    }

    std::vector<int> grabCalls(const std::string& evdev) const {
        std::vector<int> calls;
        for (const auto& call : bed.ioctls(evdev)) {
            if (call.request == EVIOCGRAB) calls.push_back(call.data.at(0));
        }
        return calls;
    }
    bool allGrabbed() const {
        return bed.isGrabbed(lg.evdev.at(0)) && bed.isGrabbed(lg.evdev.at(1));
    }
    bool noneGrabbed() const {
        return !bed.isGrabbed(lg.evdev.at(0)) && !bed.isGrabbed(lg.evdev.at(1));
    }

    MockedInterface lg;
};

TEST_F(MouseInterfaceSeizeTest, SeizeOfTheMatchedInterfaceGrabsItsEventNodesUntilItIsClosed) {
    auto touchPath = openTouchPath(kIOHIDOptionsTypeNone);
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    EXPECT_THAT(mouse->usagePairs(), Contains(kMouse));
    EXPECT_TRUE(noneGrabbed()) << "the managers open without seizing";

    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_TRUE(allGrabbed());
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_TRUE(noneGrabbed());
    for (const auto& evdev : lg.evdev) EXPECT_THAT(grabCalls(evdev), ElementsAre(1, 0)) << evdev;
    EXPECT_TRUE(device(lg.hidraw)->isOpen()) << "the managers' opens stay";
}

TEST_F(MouseInterfaceSeizeTest, GrabIsSharedWithTheTouchPathsSeizeOfTheSameInterface) {
    auto touchPath = openTouchPath(kIOHIDOptionsTypeSeizeDevice);
    ASSERT_TRUE(allGrabbed());
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_EQ(facility->grabs().holdCount(lg.evdev[0]), 1) << "one device holds its nodes once";
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_TRUE(allGrabbed()) << "the touch path still seizes the interface";

    // Stopping exclusive access, then the touch path.
    pointers->close();
    EXPECT_TRUE(allGrabbed());
    touchPath->close();
    EXPECT_TRUE(noneGrabbed());
    for (const auto& evdev : lg.evdev) EXPECT_THAT(grabCalls(evdev), ElementsAre(1, 0)) << evdev;
}

// The exclusive-access setting switches the touch path's seize at once (its manager closes and
// opens again) and the mouse-interface driver later; each undoes only its own open.
TEST_F(MouseInterfaceSeizeTest, ExclusiveAccessOffLetsGoWhateverOrderTheOpensCloseIn) {
    auto touchPath = openTouchPath(kIOHIDOptionsTypeSeizeDevice);
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);

    touchPath->close();
    touchPath = openTouchPath(kIOHIDOptionsTypeNone);
    EXPECT_TRUE(allGrabbed()) << "the mouse interface is still seized";
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_TRUE(noneGrabbed());
    pointers->close();
    EXPECT_TRUE(noneGrabbed());
    EXPECT_TRUE(device(lg.hidraw)->isOpen()) << "the touch path reads on";

    // And on again: the touch path seizes before the mouse-interface driver opens.
    touchPath->close();
    touchPath = openTouchPath(kIOHIDOptionsTypeSeizeDevice);
    pointers = openPointerManager(mouse);
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_TRUE(allGrabbed());
    touchPath->close();
    EXPECT_TRUE(allGrabbed());
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_TRUE(noneGrabbed());
}

TEST_F(MouseInterfaceSeizeTest, SeizeTriedAgainAfterRefusalsIsUndoneByOneClose) {
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    bed.failGrabs(lg.evdev[1], EBUSY);
    ::testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess);
        EXPECT_TRUE(noneGrabbed()) << "a failed seize keeps no grab, attempt " << attempt;
    }
    ::testing::internal::GetCapturedStderr();
    bed.failGrabs(lg.evdev[1], 0);
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_TRUE(allGrabbed());
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_TRUE(noneGrabbed()) << "the refused attempts left no open behind";
}

TEST_F(MouseInterfaceSeizeTest, NodeHeldByTheInputBackendStaysGrabbedAfterTheSeizeEnds) {
    // The grab count is the one place that grabs: another holder of the node keeps it grabbed.
    ASSERT_EQ(facility->grabs().hold(lg.evdev[1]), 0);
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_EQ(facility->grabs().holdCount(lg.evdev[1]), 2);
    ASSERT_EQ(mouse->close(), kIOReturnSuccess);
    EXPECT_FALSE(bed.isGrabbed(lg.evdev[0]));
    EXPECT_TRUE(bed.isGrabbed(lg.evdev[1]));
    EXPECT_THAT(grabCalls(lg.evdev[1]), ElementsAre(1));
    facility->grabs().release(lg.evdev[1]);
    EXPECT_TRUE(noneGrabbed());
}

TEST_F(MouseInterfaceSeizeTest, RefusedGrabAnswersExclusiveAccess) {
    HIDDeviceRef mouse;
    auto pointers = openPointerManager(mouse);
    bed.failGrabs(lg.evdev[0], EBUSY);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Exclusive access to " + lg.evdev[0] + " (" + lg.hidraw + ") refused"));
    EXPECT_FALSE(bed.isGrabbed(lg.evdev[0]));
    EXPECT_EQ(mouse->close(), kIOReturnNotOpen) << "the failed open left nothing to undo";
}

}  // namespace
}  // namespace mivu::platform::linux::test
