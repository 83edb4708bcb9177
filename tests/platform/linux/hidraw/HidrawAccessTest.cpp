#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "HidrawFixture.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::HasSubstr;

class HidrawAccessTest : public HidrawFixture {};

TEST_F(HidrawAccessTest, UnknownWithoutTouchscreensGrantedWhenEveryNodeOpens) {
    bed.addUsbDevice({1, "4", 0x046d, 0xc077, 0x0100, "Mouse", "Logitech", ""},
                     {{kBootMouse, "", 1}});
    start();
    EXPECT_EQ(facility->checkAccess(), HIDAccess::Unknown) << "a mouse is no touchscreen";
    plug3M();
    settle();
    EXPECT_EQ(facility->checkAccess(), HIDAccess::Granted);
    EXPECT_TRUE(facility->requestAccess());
    EXPECT_EQ(facility->accessDenialReason(), "");
}

TEST_F(HidrawAccessTest, DeniedWithTheReasonWhenATouchscreenOrItsEvdevNodeDoesNotOpen) {
    auto threeM = plug3M();
    auto actionStar = plugActionStar();
    start();
    struct Case {
        std::string locked;
    };
    for (const Case& c :
         {Case{actionStar.interfaces[0].hidraw}, Case{threeM.interfaces[0].evdev[1]}}) {
        bed.lockNode(c.locked);
        HIDAccess access = HIDAccess::Unknown;
        withoutFileOverride([&] { access = facility->checkAccess(); });
        EXPECT_EQ(access, HIDAccess::Denied) << c.locked;
        EXPECT_EQ(facility->accessDenialReason(),
                  "cannot open " + c.locked + " for reading and writing: Permission denied");
    }
    EXPECT_THAT(facility->accessAdvice(), HasSubstr("70-mivutouch.rules"));
    // Root itself may open them.
    EXPECT_EQ(facility->checkAccess(), HIDAccess::Granted);
}

TEST_F(HidrawAccessTest, LockedTouchscreenIsStillFoundFromSysfsAndItsDenialPrintedWhenItAppears) {
    start();
    ::testing::internal::CaptureStderr();
    withoutFileOverride([&] {
        // The node cannot be opened while udev announces it: the descriptor comes from sysfs.
        bed.setPump([] {});
        auto actionStar = plugActionStar();
        bed.lockNode(actionStar.interfaces[0].hidraw);
        settle();
        ASSERT_EQ(facility->devices().size(), 1u);
        EXPECT_EQ(facility->devices()[0]->usagePairs().size(), 1u);
        EXPECT_EQ(facility->devices()[0]->open(0), kIOReturnNotPermitted);
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, HasSubstr("no access to the touchscreen: cannot open /dev/hidraw0 for "
                                   "reading and writing: Permission denied"));
}

}  // namespace
}  // namespace mivu::platform::linux::test
