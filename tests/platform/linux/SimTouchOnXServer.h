#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// Recorded touchscreens on the simulated HID bus and clock, through the application as it starts,
// onto a real X server: the X11 displays, events, cursor and workspace, and a client window that
// covers the 1920 x 1080 screen and records what it receives.
class SimTouchOnXServer : public ::testing::Test {
  protected:
    using Event = X11TestClient::Event;

    void SetUp() override {
        std::string why;
        server = XServer::start(serverOptions(), &why);
        ASSERT_TRUE(server) << why;
        ASSERT_NO_FATAL_FAILURE(prepareServer());
        connection = platform::linux::X11Connection::open(server->display());
        ASSERT_TRUE(connection);
        auto& services = platform::services();
        services.displays =
            std::make_shared<platform::linux::X11DisplayFacility>(connection, sim.runLoop);
        services.events = events = std::make_shared<platform::linux::X11EventFacility>(connection);
        services.cursor =
            makeCursor(std::make_shared<platform::linux::X11CursorFacility>(connection));
        services.workspace = std::make_shared<platform::linux::X11WorkspaceFacility>(connection);
        services.accessibility = std::make_shared<platform::linux::X11AccessibilityFacility>();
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

    // The server the test runs on, and what to do on it before anything connects.
    virtual XServer::Options serverOptions() const { return {.width = 1920, .height = 1080}; }
    virtual void prepareServer() {}

    // The cursor facility the application gets; a test may wrap the real one.
    virtual std::shared_ptr<platform::CursorFacility> makeCursor(
        std::shared_ptr<platform::CursorFacility> real) {
        return real;
    }

    // Plugs the first device of a recording under tests/data as touchscreen 0x01100000, its
    // reports due from virtual time 0, and starts the application; the device as recorded.
    platform::hid::RecordedDevice startWithRecording(const std::string& recordingFile) {
        auto recording = platform::hid::parseRecording(readFile(dataPath(recordingFile)));
        if (!recording.ok()) {
            ADD_FAILURE() << recording.error();
            return {};
        }
        const auto& recorded = recording->devices.front();
        platform::sim::SimDeviceProperties properties;
        properties.locationID = 0x01100000;
        properties.product = recorded.name;
        auto device = sim.hid->plugNew(recorded.descriptor, properties);
        if (!device.ok()) {
            ADD_FAILURE() << device.error();
            return recorded;
        }
        (*device)->scheduleRecording(recorded, 0);
        application = std::make_unique<Application>(StartOptions::core());
        return recorded;
    }

    // The window's button presses, once there are `count` of them or the client's deadline passed.
    std::vector<Event> presses(size_t count) {
        client->waitFor([&](const Event&) {
            size_t seen = 0;
            for (const auto& each : client->events()) seen += each.type == XCB_BUTTON_PRESS;
            return seen >= count;
        });
        // A round trip on the posting connection: every event it sent has reached the server.
        (void)events->currentLocation();
        return client->eventsOfType(XCB_BUTTON_PRESS);
    }

    platform::sim::SimPlatform sim;
    std::unique_ptr<XServer> server;
    std::shared_ptr<platform::linux::X11Connection> connection;
    std::shared_ptr<platform::linux::X11EventFacility> events;
    std::unique_ptr<X11TestClient> client;
    xcb_window_t window = 0;
    std::unique_ptr<Application> application;
};

}  // namespace mivu::test
