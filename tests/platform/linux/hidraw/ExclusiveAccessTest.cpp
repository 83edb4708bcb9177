#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "HidrawFixture.h"
#include "app/Application.h"
#include "input/HIDTouchscreenManager.h"
#include "log/MivuLog.h"
#include "mouse_interface/MouseInterfaceDevice.h"
#include "output/PXMCursorUtilities.h"
#include "platform/linux/RegistryObjects.h"
#include "platform/linux/UsbRegistryFacility.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The whole application on the hidraw backend: a touchscreen whose digitizer interface and
// absolute mouse interface are two interfaces of one USB device, each with its own evdev node. The
// USB registry is the real one on the testbed; the other facilities are simulated.
class ExclusiveAccessTest : public HidrawFixture {
  protected:
    void SetUp() override {
        setMivuLogSink([this](const std::string& line) {
            messages.push_back(line.substr(line.find(' ') + 1));
        });
        MockUsbDevice usb{1, "4", 0x2101, 0x1011, 0x0200, "Touch", "ActionStar", ""};
        touchscreen =
            bed.addUsbDevice(usb, {{mivu::test::realDescriptor(kActionStar), "ActionStar Touch", 1},
                                   {mivu::test::threeMMouseInterface(), "ActionStar Mouse", 1}});
        simulated.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
        start();
        services().runLoop = loop;
        services().hid = facility;
        services().usbRegistry = std::make_shared<UsbRegistryFacility>();
        PXMCursorUtilities::resetSharedInstance();
    }
    void TearDown() override {
        if (application) application->delegate().model->touchManager->stop();
        application.reset();
        CloseHIDManager();
        gSeizeTouchDevices = false;
        gTouchManager = nullptr;
        PXMCursorUtilities::resetSharedInstance();
        setMivuLogSink({});
    }

    void launch() {
        application = std::make_unique<Application>(StartOptions::core());
        settle();
    }
    std::string digitizerNode() const { return touchscreen.interfaces[0].evdev.at(0); }
    std::string mouseNode() const { return touchscreen.interfaces[1].evdev.at(0); }

    sim::SimPlatform simulated;
    MockedUsbDevice touchscreen;
    std::unique_ptr<Application> application;
    std::vector<std::string> messages;
};

TEST_F(ExclusiveAccessTest, TheMouseInterfacesEvdevNodeIsGrabbedWhileExclusiveAccessIsOn) {
    launch();
    ASSERT_TRUE(waitFor([&] { return bed.isGrabbed(mouseNode()); }));
    EXPECT_THAT(
        messages,
        Contains(::testing::StartsWith("muisdeel van touchscreen overgenomen (LocationID ")));
    // The event tap names the mouse interface's events by their evdev node: the filter blocks it.
    auto mouseSender = registryEntryIDOfEvdevNode(mouseNode());
    ASSERT_TRUE(mouseSender);
    const auto& blocked = application->delegate().eventFilter->blockedSenders;
    EXPECT_THAT(blocked, Contains(static_cast<int64_t>(*mouseSender)));
    EXPECT_THAT(blocked, Not(Contains(static_cast<int64_t>(
                             registryEntryIDOfEvdevNode(digitizerNode()).value_or(0)))));

    application->delegate().model->isExclusiveAccessEnabled = false;
    settle();  // the main queue delivers the change
    ASSERT_TRUE(waitFor([&] { return !bed.isGrabbed(mouseNode()); }));
    EXPECT_THAT(blocked, ::testing::IsEmpty());
    // The touch engine's own seize of the digitizer interface ends too, though the seizer's
    // manager held that interface open as well.
    EXPECT_TRUE(waitFor([&] { return !bed.isGrabbed(digitizerNode()); }));

    application->delegate().model->isExclusiveAccessEnabled = true;
    settle();
    EXPECT_TRUE(waitFor([&] { return bed.isGrabbed(mouseNode()); }));
}

// Another program holds the mouse interface's node: the seize is refused with its code, and the
// next rescan (any pointer that appears) tries again.
TEST_F(ExclusiveAccessTest, ARefusedGrabIsLoggedAndTriedAgainWhenAnotherPointerAppears) {
    bed.failGrabs(mouseNode(), EBUSY);
    launch();
    auto refusals = [&] {
        return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
            return message.starts_with("muisdeel overnemen MISLUKT (LocationID ") &&
                   message.ends_with(", fout 0xe00002c5)\n");
        });
    };
    // Each rescan of the launch (the digitizer's and the pointer's arrival) tries once.
    ASSERT_TRUE(waitFor([&] { return refusals() == 2; })) << ::testing::PrintToString(messages);
    EXPECT_FALSE(bed.isGrabbed(mouseNode()));
    EXPECT_THAT(application->delegate().eventFilter->blockedSenders, ::testing::IsEmpty());

    bed.failGrabs(mouseNode(), 0);
    MockUsbDevice other{1, "5", 0x046d, 0xc077, 0x0100, "Mouse", "Logitech", ""};
    auto mouse = bed.addUsbDevice(other, {{kBootMouse, "Logitech Mouse", 1}});
    ASSERT_TRUE(waitFor([&] { return bed.isGrabbed(mouseNode()); }));
    EXPECT_EQ(refusals(), 2);
    EXPECT_FALSE(bed.isGrabbed(mouse.interfaces[0].evdev.at(0))) << "a mouse elsewhere";
}

TEST_F(ExclusiveAccessTest, WithExclusiveAccessOffNothingIsGrabbed) {
    simulated.settingsStorage->setValue("isExclusiveAccessEnabled", false);
    launch();
    // The touch engine reports the touchscreen once the loop has delivered it.
    ASSERT_TRUE(
        waitFor([&] { return !application->delegate().model->connectedDigitizers.get().empty(); }));
    EXPECT_FALSE(bed.isGrabbed(mouseNode()));
    EXPECT_FALSE(bed.isGrabbed(digitizerNode()));
}

}  // namespace
}  // namespace mivu::platform::linux::test
