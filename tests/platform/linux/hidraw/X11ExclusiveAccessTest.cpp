#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HidrawApplicationFixture.h"
#include "platform/hid/Recording.h"
#include "platform/linux/X11AnotherMouse.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11TestClient.h"
#include "platform/linux/X11Workspace.h"
#include "platform/sim/SimPlatform.h"
#include "support/XServer.h"

namespace mivu::platform::linux::test {
namespace {

using mivu::test::AnotherMouse;
using mivu::test::X11TestClient;
using mivu::test::XServer;
using ::testing::Contains;
using Event = X11TestClient::Event;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// The tap of the recording: X 0x1fff and Y 0x3fff of the mouse interface's 0 to 0x7fff, a quarter
// and a half of the screen.
constexpr int kTouchedX = 480;
constexpr int kTouchedY = 540;
constexpr int kWindowX = 100;
constexpr int kWindowY = 100;
constexpr double kDeadline = 5;

// The root's cursor, white on the black root, so that the screen's pixels show where it is drawn.
void defineWhiteCursor(X11TestClient& client) {
    constexpr uint16_t kLeftPointer = 68;  // XC_left_ptr in the cursor font; its mask follows it
    xcb_connection_t* connection = client.get();
    xcb_font_t font = xcb_generate_id(connection);
    xcb_open_font(connection, font, 6, "cursor");
    xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_create_glyph_cursor(connection, cursor, font, font, kLeftPointer, kLeftPointer + 1, 0xFFFF,
                            0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    uint32_t value = cursor;
    xcb_change_window_attributes(connection, client.root(), XCB_CW_CURSOR, &value);
    client.sync();
}

// The application on the hidraw backend under umockdev, on a real X server: a touchscreen whose
// digitizer and mouse interfaces are the two recorded interfaces of one USB device; the X11
// displays, events, cursor, workspace and event tap. The server has a second master pointer, whose
// XTest device is "another mouse". Nothing here can show the X server losing a grabbed device's
// own events: this kernel has no input devices, so no X input device reads the mocked nodes.
class X11ExclusiveAccessTest : public HidrawApplicationFixture {
  protected:
    void SetUp() override {
        HidrawApplicationFixture::SetUp();
        std::string why;
        server = XServer::start(
            {.width = kScreenWidth, .height = kScreenHeight, .framebufferFile = true}, &why);
        ASSERT_TRUE(server) << why;
        ASSERT_EQ(server->run({"xinput", "create-master", "second"}), 0) << server->log();
        connection = X11Connection::open(server->display());
        ASSERT_TRUE(connection);
        connection->attach(loop);
        plugRecordedTouchscreen("recordings/mouse-interface-tap.txt");
        start();
        auto& installed = services();
        installHidrawServices();
        installed.displays = std::make_shared<X11DisplayFacility>(connection, loop);
        installed.events = events = std::make_shared<X11EventFacility>(connection);
        installed.cursor = std::make_shared<X11CursorFacility>(connection);
        installed.workspace = std::make_shared<X11WorkspaceFacility>(connection);
        installed.eventTap = std::make_shared<X11EventTapFacility>(connection);
        client = std::make_unique<X11TestClient>(server->display());
        defineWhiteCursor(*client);
        window = client->createWindow(kWindowX, kWindowY, 1000, 800);
        ASSERT_TRUE(client->map(window));
        PXMCursorUtilities::resetSharedInstance();
    }

    void plugRecordedTouchscreen(const std::string& file) {
        auto parsed = hid::parseRecording(mivu::test::readFile(mivu::test::dataPath(file)));
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        recording = *parsed;
        ASSERT_EQ(recording.devices.size(), 2u);
        MockUsbDevice usb{1, "2", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", "M12345"};
        touchscreen = bed.addUsbDevice(
            usb, {{recording.devices[0].descriptor, recording.devices[0].name, 1},
                  {recording.devices[1].descriptor, recording.devices[1].name, 1}});
    }
    void launchAndSeize() {
        application = std::make_unique<Application>(StartOptions::core());
        ASSERT_TRUE(waitFor([&] { return bed.isGrabbed(mouseNode()); }));
    }
    // Sends the mouse interface's recorded reports to its hidraw node at their recorded pace.
    void playMouseInterface() {
        const auto& reports = recording.devices[1].reports;
        ASSERT_FALSE(reports.empty());
        for (const auto& report : reports) {
            pending.push_back(loop->after(report.time - reports.front().time, [this, report] {
                EXPECT_TRUE(streams.send(touchscreen.interfaces[1].hidraw, report.bytes));
            }));
        }
    }
    // Runs the application until the window has received this many button events of the type;
    // then every event of the recording has reached the server.
    std::vector<Event> received(uint8_t type, size_t count) {
        eventually([&] { return countOf(type) >= count; });
        (void)events->currentLocation();  // a round trip: the server has every posted event
        return client->eventsOfType(type);
    }
    size_t countOf(uint8_t type) {
        const auto& seen = client->events();
        return static_cast<size_t>(std::count_if(seen.begin(), seen.end(),
                                                 [&](const Event& e) { return e.type == type; }));
    }
    // Cursor pixels in the box where a left pointer with its hot spot at (x, y) is drawn.
    size_t cursorPixelsAt(int x, int y) const {
        auto screen = server->framebuffer();
        size_t lit = 0;
        for (int row = std::max(0, y - 2); row < std::min(screen.height, y + 30); ++row) {
            for (int column = std::max(0, x - 2); column < std::min(screen.width, x + 30);
                 ++column) {
                lit += screen.at(column, row) != 0;
            }
        }
        return lit;
    }
    size_t cursorPixelsAnywhere() const {
        auto screen = server->framebuffer();
        return static_cast<size_t>(std::count_if(screen.pixels.begin(), screen.pixels.end(),
                                                 [](uint32_t p) { return p; }));
    }
    // Runs the application in short steps until `done`, which looks at what other clients and
    // the server see, for at most the deadline.
    bool eventually(const std::function<bool()>& done) {
        constexpr double kStep = 0.01;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop->runUntil([] { return false; }, kStep);
        }
        return true;
    }
    bool logged(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    std::string mouseNode() const { return touchscreen.interfaces[1].evdev.at(0); }

    std::unique_ptr<XServer> server;
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11EventFacility> events;
    std::unique_ptr<X11TestClient> client;
    xcb_window_t window = 0;
    hid::Recording recording;
    MockedUsbDevice touchscreen;
    std::vector<Cancellable> pending;
    sim::SimPlatform simulated;
};

TEST_F(X11ExclusiveAccessTest,
       ARecordedTapOnTheMouseInterfaceClicksTheWindowOnceWhereItWasTouched) {
    launchAndSeize();
    playMouseInterface();

    auto releases = received(XCB_BUTTON_RELEASE, 1);
    auto presses = client->eventsOfType(XCB_BUTTON_PRESS);
    ASSERT_EQ(presses.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    for (const auto& click : {presses[0], releases[0]}) {
        EXPECT_EQ(click.window, window);
        EXPECT_EQ(click.detail, 1);
        EXPECT_NEAR(click.x, kTouchedX - kWindowX, 1);
        EXPECT_NEAR(click.y, kTouchedY - kWindowY, 1);
    }
}

TEST_F(X11ExclusiveAccessTest, AnotherMouseMovingShowsTheCursorThatTheTouchHid) {
    AnotherMouse another(server->display());
    ASSERT_TRUE(another.ok());
    launchAndSeize();
    ASSERT_TRUE(eventually([&] { return cursorPixelsAnywhere() > 0; }));

    // The tap hides the cursor; it stays hidden after the release, since the pointer was already
    // on the touched display and is not returned anywhere.
    playMouseInterface();
    ASSERT_EQ(received(XCB_BUTTON_RELEASE, 1).size(), 1u);
    ASSERT_TRUE(eventually([&] { return cursorPixelsAnywhere() == 0; }));

    // Native events of the seized interface (the other pointer, named by the interface's evdev
    // node) are dropped and show nothing. The tap reads every pointer's raw events in order, so
    // once the drop is logged the tap's own XTest events have been handled as well.
    another.setDeviceNode(mouseNode());
    another.moveTo(1500, 900);
    ASSERT_TRUE(waitFor(
        [&] { return logged("filter: Mac-gebeurtenis van touchscreen tegengehouden (1)"); }));
    (void)events->currentLocation();  // a round trip: a show would have reached the server
    EXPECT_EQ(cursorPixelsAnywhere(), 0u);

    // The same pointer as another mouse: moving it shows the cursor where the touch left it.
    another.removeDeviceNode();
    another.moveTo(1400, 800);
    EXPECT_TRUE(eventually([&] { return cursorPixelsAt(kTouchedX, kTouchedY) > 0; }));
}

}  // namespace
}  // namespace mivu::platform::linux::test
