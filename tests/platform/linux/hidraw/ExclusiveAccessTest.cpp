#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HidrawApplicationFixture.h"
#include "mouse_interface/MouseInterfaceDevice.h"
#include "platform/linux/RegistryObjects.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The 3M touchscreen's descriptor split where its firmware splits it into two USB interfaces: the
// Generic Desktop Pointer application collection (its first 78 bytes: report ID 1, button 1, X and
// Y from 0 to 32767) is the mouse interface; the touch screen and configuration collections after
// it are the digitizer interface.
std::vector<uint8_t> digitizerPart() {
    auto whole = mivu::test::realDescriptor(k3M);
    auto mouse = mivu::test::threeMMouseInterface();
    return {whole.begin() + static_cast<long>(mouse.size()), whole.end()};
}

bool everGrabbed(const Umockdev& bed, const std::string& node) {
    for (const auto& call : bed.ioctls(node)) {
        if (call.request == EVIOCGRAB && !call.data.empty() && call.data[0] != 0) return true;
    }
    return false;
}

// The whole application on the hidraw backend: a touchscreen whose digitizer interface and
// absolute mouse interface are two interfaces of one USB device (the mouse interface with two
// evdev nodes), and in some tests a plain USB mouse at another location. The USB registry is the
// real one on the testbed; the facilities beyond HID and the registry are simulated.
class ExclusiveAccessTest : public HidrawApplicationFixture {
  protected:
    void SetUp() override {
        HidrawApplicationFixture::SetUp();
        MockUsbDevice usb{1, "4", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", "M12345"};
        touchscreen =
            bed.addUsbDevice(usb, {{digitizerPart(), "3M MicroTouch", 1},
                                   {mivu::test::threeMMouseInterface(), "3M MicroTouch Mouse", 2}});
        simulated.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
        start();
        installHidrawServices();
        PXMCursorUtilities::resetSharedInstance();
    }

    // A plain USB mouse at another location.
    void plugPlainMouse() {
        MockUsbDevice usb{2, "1", 0x046d, 0xc077, 0x7200, "USB Optical Mouse", "Logitech", ""};
        plainMouse = bed.addUsbDevice(usb, {{kBootMouse, "Logitech USB Optical Mouse", 1}});
    }
    void launch() {
        application = std::make_unique<Application>(StartOptions::core());
        settle();
    }
    void setExclusiveAccess(bool enabled) {
        application->delegate().model->isExclusiveAccessEnabled = enabled;
        settle();  // the main queue delivers the change
    }
    std::string digitizerNode() const { return touchscreen.interfaces[0].evdev.at(0); }
    const std::vector<std::string>& mouseNodes() const { return touchscreen.interfaces[1].evdev; }
    std::string plainMouseNode() const { return plainMouse.interfaces[0].evdev.at(0); }
    bool mouseNodesGrabbed(bool grabbed) const {
        for (const auto& node : mouseNodes()) {
            if (bed.isGrabbed(node) != grabbed) return false;
        }
        return true;
    }
    const std::set<int64_t>& blocked() {
        return application->delegate().eventFilter->blockedSenders;
    }
    static int64_t sender(const std::string& node) {
        return static_cast<int64_t>(registryEntryIDOfEvdevNode(node).value_or(0));
    }

    sim::SimPlatform simulated;
    MockedUsbDevice touchscreen;
    MockedUsbDevice plainMouse;
};

TEST_F(ExclusiveAccessTest, TheMouseInterfacesEvdevNodesAreGrabbedOnlyWhileExclusiveAccessIsOn) {
    ASSERT_EQ(mouseNodes().size(), 2u);
    plugPlainMouse();
    launch();
    ASSERT_TRUE(waitFor([&] { return mouseNodesGrabbed(true); }));
    EXPECT_THAT(messages,
                Contains(StartsWith("muisdeel van touchscreen overgenomen (LocationID ")));
    // The event tap names the mouse interface's events by their evdev nodes: the filter blocks
    // both, and neither the digitizer's nor the plain mouse's.
    for (const auto& node : mouseNodes()) {
        ASSERT_TRUE(registryEntryIDOfEvdevNode(node)) << node;
        EXPECT_THAT(blocked(), Contains(sender(node))) << node;
    }
    EXPECT_THAT(blocked(), Not(Contains(sender(digitizerNode()))));
    EXPECT_THAT(blocked(), Not(Contains(sender(plainMouseNode()))));

    setExclusiveAccess(false);
    ASSERT_TRUE(waitFor([&] { return mouseNodesGrabbed(false); }));
    EXPECT_THAT(blocked(), IsEmpty());
    // The touch engine's own seize of the digitizer interface ends too, though the seizer's
    // manager held that interface open as well.
    EXPECT_TRUE(waitFor([&] { return !bed.isGrabbed(digitizerNode()); }));

    setExclusiveAccess(true);
    EXPECT_TRUE(waitFor([&] { return mouseNodesGrabbed(true); }));
}

TEST_F(ExclusiveAccessTest, APlainMouseAtAnotherLocationIsNeverGrabbed) {
    plugPlainMouse();
    launch();
    ASSERT_TRUE(waitFor([&] { return mouseNodesGrabbed(true); }));
    setExclusiveAccess(false);
    setExclusiveAccess(true);
    ASSERT_TRUE(waitFor([&] { return mouseNodesGrabbed(true); }));
    // The seizer's pointer manager has the plain mouse open as well (it is a Generic Desktop
    // Mouse), and its rescans leave it unseized: no grab was ever asked of its node.
    ASSERT_TRUE(streams.isOpen(plainMouse.interfaces[0].hidraw));
    EXPECT_FALSE(everGrabbed(bed, plainMouseNode()));
    EXPECT_FALSE(bed.isGrabbed(plainMouseNode()));
}

// Another program holds the mouse interface's nodes: the seize is refused with its code, and the
// next rescan (any pointer that appears) tries again.
TEST_F(ExclusiveAccessTest, ARefusedGrabIsLoggedAndTriedAgainWhenAnotherPointerAppears) {
    for (const auto& node : mouseNodes()) bed.failGrabs(node, EBUSY);
    launch();
    auto refusals = [&] {
        return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
            return message.starts_with("muisdeel overnemen MISLUKT (LocationID ") &&
                   message.ends_with(", fout 0xe00002c5)");
        });
    };
    // Each rescan of the launch (the digitizer's and the pointer's arrival) tries once.
    ASSERT_TRUE(waitFor([&] { return refusals() == 2; })) << ::testing::PrintToString(messages);
    EXPECT_TRUE(mouseNodesGrabbed(false));
    EXPECT_THAT(blocked(), IsEmpty());

    for (const auto& node : mouseNodes()) bed.failGrabs(node, 0);
    plugPlainMouse();
    ASSERT_TRUE(waitFor([&] { return mouseNodesGrabbed(true); }));
    EXPECT_EQ(refusals(), 2);
    EXPECT_FALSE(bed.isGrabbed(plainMouseNode())) << "a mouse elsewhere";
}

TEST_F(ExclusiveAccessTest, WithExclusiveAccessOffNothingIsGrabbed) {
    simulated.settingsStorage->setValue("isExclusiveAccessEnabled", false);
    plugPlainMouse();
    launch();
    // The touch engine reports the touchscreen once the loop has delivered it.
    ASSERT_TRUE(
        waitFor([&] { return !application->delegate().model->connectedDigitizers.get().empty(); }));
    for (const auto& node : mouseNodes()) EXPECT_FALSE(everGrabbed(bed, node)) << node;
    EXPECT_FALSE(bed.isGrabbed(digitizerNode()));
    EXPECT_FALSE(everGrabbed(bed, plainMouseNode()));
}

}  // namespace
}  // namespace mivu::platform::linux::test
