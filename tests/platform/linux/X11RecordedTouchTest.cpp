#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Application.h"
#include "output/PXMCursorUtilities.h"
#include "platform/hid/Recording.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11TestClient.h"
#include "platform/linux/X11Workspace.h"
#include "platform/sim/SimPlatform.h"
#include "support/TestData.h"
#include "support/XServer.h"

namespace mivu::test {
namespace {

using Event = X11TestClient::Event;
namespace linux = platform::linux;

// A recorded touchscreen, on the simulated HID bus and clock, through the whole core as the
// application starts it, onto a real X server: the X11 displays, events, cursor and workspace.
class X11RecordedTouchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server = XServer::start({.width = 1920, .height = 1080}, &why);
        ASSERT_TRUE(server) << why;
        connection = linux::X11Connection::open(server->display());
        ASSERT_TRUE(connection);
        auto& services = platform::services();
        services.displays = std::make_shared<linux::X11DisplayFacility>(connection, sim.runLoop);
        services.events = events = std::make_shared<linux::X11EventFacility>(connection);
        services.cursor = std::make_shared<linux::X11CursorFacility>(connection);
        services.workspace = std::make_shared<linux::X11WorkspaceFacility>(connection);
        services.accessibility = std::make_shared<linux::X11AccessibilityFacility>();
        client = std::make_unique<X11TestClient>(server->display());
        window = client->createWindow(0, 0, 1920, 1080);
        ASSERT_TRUE(client->map(window));
        PXMCursorUtilities::resetSharedInstance();
    }
    void TearDown() override {
        if (application) application->terminate();
        application.reset();
        PXMCursorUtilities::resetSharedInstance();
    }

    void play(const std::string& recordingFile) {
        auto recording = platform::hid::parseRecording(readFile(dataPath(recordingFile)));
        ASSERT_TRUE(recording.ok()) << recording.error();
        const auto& recorded = recording->devices.front();
        platform::sim::SimDeviceProperties properties;
        properties.locationID = 0x01100000;
        properties.product = recorded.name;
        auto device = sim.hid->plugNew(recorded.descriptor, properties);
        ASSERT_TRUE(device.ok()) << device.error();
        (*device)->scheduleRecording(recorded, 0);
        application = std::make_unique<Application>(StartOptions::core());
        sim.runLoop->advance(recorded.reports.back().time + 2);
    }
    std::vector<Event> presses(size_t count) {
        client->waitFor([&](const Event&) {
            size_t seen = 0;
            for (const auto& each : client->events()) seen += each.type == XCB_BUTTON_PRESS;
            return seen >= count;
        });
        return client->eventsOfType(XCB_BUTTON_PRESS);
    }

    platform::sim::SimPlatform sim;
    std::unique_ptr<XServer> server;
    std::shared_ptr<linux::X11Connection> connection;
    std::shared_ptr<linux::X11EventFacility> events;
    std::unique_ptr<X11TestClient> client;
    xcb_window_t window = 0;
    std::unique_ptr<Application> application;
};

TEST_F(X11RecordedTouchTest, ARecordedDoubleTapDoubleClicksARealWindow) {
    play("recordings/double-tap.txt");
    auto received = presses(2);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& press : received) {
        EXPECT_EQ(press.window, window);
        EXPECT_EQ(press.detail, 1);
        EXPECT_EQ(press.x, 960);
        EXPECT_EQ(press.y, 540);
    }
    EXPECT_LE(received[1].time - received[0].time, events->doubleClickInterval() * 1000);
    EXPECT_EQ(client->eventsOfType(XCB_BUTTON_RELEASE).size(), 2u);
}

}  // namespace
}  // namespace mivu::test
