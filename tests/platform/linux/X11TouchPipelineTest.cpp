#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/EngineFixture.h"
#include "output/PXMScreen.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11TestClient.h"
#include "support/XServer.h"

namespace mivu::test {
namespace {

using platform::Point;
using platform::linux::X11Connection;
using platform::linux::X11DisplayFacility;
using platform::linux::X11EventFacility;
using Event = X11TestClient::Event;

// The touch engine on the simulated clock, posting through XTest to a real X server whose
// displays it maps touches to.
class X11TouchPipelineTest : public EngineTest {
  protected:
    void startOn(XServer::Options options) {
        std::string why;
        server = XServer::start(options, &why);
        ASSERT_TRUE(server) << why;
        connection = X11Connection::open(server->display());
        ASSERT_TRUE(connection);
        auto& services = platform::services();
        services.events = events = std::make_shared<X11EventFacility>(connection);
        services.displays = std::make_shared<X11DisplayFacility>(connection, runLoop);
        delegate->actions = {{PXMGestureTouchDown, PXMCursorActionMove},
                             {PXMGestureTap, PXMCursorActionClick}};
        client = std::make_unique<X11TestClient>(server->display());
        ASSERT_TRUE(client->ok());
    }
    void mapTo(size_t display) {
        auto screens = PXMScreen::allScreens();
        ASSERT_GT(screens.size(), display);
        delegate->screen = screens[display];
    }
    void tap(int64_t contact, double x, double y) {
        frame({{contact, x, y}});
        frame({{contact, x, y}});
        frame({{contact, x, y, false}});
    }
    // The events of this type once `count` of them have come (or the deadline has passed). The
    // engine posts on its own connection, which the server serves apart from the client's: a
    // round trip of the client's proves nothing about the events the engine sent last.
    std::vector<Event> eventsOf(uint8_t type, size_t count) {
        client->waitFor([&](const Event&) {
            size_t seen = 0;
            for (const auto& each : client->events()) seen += each.type == type;
            return seen >= count;
        });
        return client->eventsOfType(type);
    }
    std::vector<Event> presses(size_t count) { return eventsOf(XCB_BUTTON_PRESS, count); }
    Point pointer() { return events->currentLocation(); }

    void TearDown() override {
        EngineTest::TearDown();
        events.reset();
        client.reset();
        connection.reset();
        server.reset();
    }

    std::unique_ptr<XServer> server;
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11EventFacility> events;
    std::unique_ptr<X11TestClient> client;
};

TEST_F(X11TouchPipelineTest, ATapClicksTheWindowUnderIt) {
    startOn({.width = 1280, .height = 800});
    mapTo(0);
    xcb_window_t window = client->createWindow(100, 100, 600, 500);
    ASSERT_TRUE(client->map(window));

    tap(1, 0.25, 0.5);
    auto received = presses(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, window);
    EXPECT_EQ(received[0].detail, 1);
    // (0.25, 0.5) of 1280 x 800 is (320, 400) on the screen, (220, 300) in the window.
    EXPECT_EQ(received[0].x, 220);
    EXPECT_EQ(received[0].y, 300);
    EXPECT_EQ(eventsOf(XCB_BUTTON_RELEASE, 1).size(), 1u);
}

TEST_F(X11TouchPipelineTest, ADoubleTapGivesTwoPressesAtOnePlaceWithinTheInterval) {
    startOn({.width = 1280, .height = 800});
    mapTo(0);
    xcb_window_t window = client->createWindow(0, 0, 1280, 800);
    ASSERT_TRUE(client->map(window));

    tap(1, 0.5, 0.5);
    runLoop->advance(0.15);
    // A few points beside the first tap: within the engine's tolerance, beyond X clients'.
    tap(2, 0.506, 0.495);
    auto received = presses(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].x, received[0].x);
    EXPECT_EQ(received[1].y, received[0].y);
    EXPECT_EQ(received[0].x, 640);
    double interval = events->doubleClickInterval();
    EXPECT_LE(received[1].time - received[0].time, interval * 1000);
}

TEST_F(X11TouchPipelineTest, ATouchMappedToTheSecondDisplayLandsOnIt) {
    startOn({.kind = XServer::Kind::XorgDummy});
    ASSERT_EQ(server->run({"xrandr", "--addmode", "DUMMY1", "1280x1024"}), 0);
    ASSERT_EQ(server->run(
                  {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}),
              0);
    mapTo(1);
    const auto frame = delegate->screen->frame;
    ASSERT_EQ(frame.size, (platform::Size{1280, 1024}));

    tap(1, 0.5, 0.25);
    EXPECT_EQ(pointer(), (Point{frame.origin.x + 640, 256}));
}

}  // namespace
}  // namespace mivu::test
