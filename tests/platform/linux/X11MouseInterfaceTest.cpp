#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/hid/Recording.h"
#include "platform/linux/SimTouchOnXServer.h"
#include "platform/linux/X11AnotherMouse.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11EventTap.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

namespace linux = platform::linux;

constexpr uint32_t kLocation = 0x01100000;

// The real cursor facility, counting what the program asks of it: XFixes cannot be asked whether
// the cursor is hidden.
class CursorWitness final : public platform::CursorFacility {
  public:
    explicit CursorWitness(std::shared_ptr<platform::CursorFacility> cursor)
        : cursor_(std::move(cursor)) {}
    void hide() override {
        ++hides;
        cursor_->hide();
    }
    void show() override {
        ++shows;
        cursor_->show();
    }
    void warp(platform::Point location) override { cursor_->warp(location); }
    platform::BackgroundHiding allowHidingInBackground() override {
        return cursor_->allowHidingInBackground();
    }
    bool isHidden() const { return hides > shows; }

    int hides = 0;
    int shows = 0;

  private:
    std::shared_ptr<platform::CursorFacility> cursor_;
};

// A recorded touchscreen whose digitizer and mouse interfaces share a LocationID, on the simulated
// HID bus and clock, through the application as it starts (exclusive access on), onto a real X
// server: the seized mouse interface's reports are translated and posted through XTest.
class X11MouseInterfaceTest : public SimTouchOnXServer {
  protected:
    std::shared_ptr<platform::CursorFacility> makeCursor(
        std::shared_ptr<platform::CursorFacility> real) override {
        cursor = std::make_shared<CursorWitness>(std::move(real));
        return cursor;
    }

    // Plugs every interface of the recording at one location and schedules its reports.
    void plugRecording(const std::string& recordingFile) {
        auto recording = platform::hid::parseRecording(readFile(dataPath(recordingFile)));
        ASSERT_TRUE(recording.ok()) << recording.error();
        platform::RegistryObject service = 0x3000;
        for (const auto& recorded : recording->devices) {
            platform::sim::SimDeviceProperties properties;
            properties.locationID = kLocation;
            properties.product = recorded.name;
            properties.service = ++service;
            properties.serviceID = 0x100000000 + service;
            sim.usbRegistry->entryIDs[service] = properties.serviceID;
            auto device = sim.hid->plugNew(recorded.descriptor, properties);
            ASSERT_TRUE(device.ok()) << device.error();
            (*device)->scheduleRecording(recorded, 0);
            if (!recorded.reports.empty())
                lastReport = std::max(lastReport, recorded.reports.back().time);
        }
    }
    // Hands the tap every raw event the server sent until now.
    void deliverRawEvents() {
        connection->sync();
        connection->dispatchPending();
    }
    std::shared_ptr<CursorWitness> cursor;
    double lastReport = 0;
};

TEST_F(X11MouseInterfaceTest, ATapOnTheMouseInterfaceClicksTheWindowOnceWhereItWasTouched) {
    plugRecording("recordings/mouse-interface-tap.txt");
    application = std::make_unique<Application>(StartOptions::core());
    sim.runLoop->advance(lastReport + 2);

    auto received = presses(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, window);
    EXPECT_EQ(received[0].detail, 1);
    // A quarter of X and half of Y of the mouse interface's range, on 1920 x 1080.
    EXPECT_NEAR(received[0].x, 480, 1);
    EXPECT_NEAR(received[0].y, 540, 1);
    EXPECT_EQ(client->eventsOfType(XCB_BUTTON_RELEASE).size(), 1u);
}

// The tap, an observer of every pointer's raw events, tells the program's own XTest posts from
// those of another pointer: the translated tap leaves the cursor hidden (it was on the touched
// display already), and the raw motion of a second master's XTest device shows it.
TEST_F(X11MouseInterfaceTest, RawMotionOfAnotherMouseShowsTheCursorThatATapLeftHidden) {
    ASSERT_EQ(server->run({"xinput", "create-master", "second"}), 0);
    platform::services().eventTap = std::make_shared<linux::X11EventTapFacility>(connection);
    plugRecording("recordings/mouse-interface-tap.txt");
    application = std::make_unique<Application>(StartOptions::core());
    sim.runLoop->advance(lastReport + 2);
    ASSERT_EQ(presses(1).size(), 1u);
    deliverRawEvents();
    EXPECT_TRUE(cursor->isHidden()) << "the program's own events are not another mouse";

    AnotherMouse mouse(server->display());
    ASSERT_TRUE(mouse.ok());
    mouse.moveTo(300, 200);
    deliverRawEvents();
    EXPECT_FALSE(cursor->isHidden());
    EXPECT_EQ(cursor->hides, 1);
}

}  // namespace
}  // namespace mivu::test
