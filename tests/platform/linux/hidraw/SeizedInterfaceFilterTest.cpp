#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HidrawFixture.h"
#include "log/MivuLog.h"
#include "mouse_interface/NativeEventFilter.h"
#include "platform/Services.h"
#include "platform/linux/RegistryObjects.h"
#include "platform/linux/UsbRegistryFacility.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The native event filter on the Linux registry: blocking a seized interface's service blocks
// the senders that the event tap gives the events of its evdev nodes. The LG touchscreen's one
// interface has a touch screen and a mouse collection with an event node each; a plain mouse sits
// on another port.
class SeizedInterfaceFilterTest : public HidrawFixture {
  protected:
    void SetUp() override {
        setMivuLogSink([this](const std::string& line) { lines.push_back(line); });
        lg = plugLG();
        MockUsbDevice plainMouse{1, "5", 0x046d, 0xc077, 0x0100, "Mouse", "Logitech", ""};
        mouse = bed.addUsbDevice(plainMouse, {{kBootMouse, "Mouse", 1}}).interfaces[0];
        start();
        services().usbRegistry = std::make_shared<UsbRegistryFacility>();
        filter.onRealMouseMove = [this] { ++realMouseMoves; };
        filter.start();
    }
    void TearDown() override { setMivuLogSink({}); }

    std::optional<EventRecord> moveFrom(const std::string& evdev) {
        auto sender = registryEntryIDOfEvdevNode(evdev);
        EXPECT_TRUE(sender) << evdev;
        return simulated.eventTap->deliver(
            kCGEventMouseMoved,
            sim::nativePointerEvent(kCGEventMouseMoved, {40, 30}, sender.value_or(0)));
    }

    sim::SimPlatform simulated;
    NativeEventFilter filter;
    std::vector<std::string> lines;
    int realMouseMoves = 0;
    MockedInterface lg;
    MockedInterface mouse;
};

TEST_F(SeizedInterfaceFilterTest, EventsOfTheSeizedInterfacesEvdevNodesAreDroppedOthersPass) {
    auto touchscreen = device(lg.hidraw);
    ASSERT_TRUE(touchscreen);
    filter.block(touchscreen->service());
    EXPECT_THAT(lines, Contains(HasSubstr("filter: 6 afzender(s) van touchscreen-muis "
                                          "tegengehouden")))
        << "the HID device, its hidraw node, two input devices and their event nodes";
    EXPECT_THAT(filter.blockedSenders, Contains(static_cast<int64_t>(touchscreen->serviceID())));

    for (const auto& evdev : lg.evdev) EXPECT_FALSE(moveFrom(evdev)) << evdev;
    EXPECT_EQ(realMouseMoves, 0);
    EXPECT_TRUE(moveFrom(mouse.evdev.at(0)));
    EXPECT_EQ(realMouseMoves, 1) << "the plain mouse moved";
}

}  // namespace
}  // namespace mivu::platform::linux::test
