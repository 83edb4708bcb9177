#include "platform/linux/X11Events.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Services.h"
#include "platform/linux/PollRunLoop.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11TestClient.h"
#include "support/XServer.h"
#include "support/XServerSuite.h"

namespace mivu::platform::linux {
namespace {

using test::X11TestClient;
using test::XServer;
using Event = X11TestClient::Event;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Events posted on a real Xvfb, received by a window of another client that covers the screen.
class XvfbEventsTest : public test::XServerSuite<XvfbEventsTest> {
  public:
    static XServer::Options serverOptions() { return {.width = kWidth, .height = kHeight}; }

  protected:
    void SetUp() override {
        ASSERT_TRUE(server_);
        connection = X11Connection::open(server_->display());
        ASSERT_TRUE(connection);
        client = std::make_unique<X11TestClient>(server_->display());
        ASSERT_TRUE(client->ok());
        window = client->createWindow(0, 0, kWidth, kHeight);
        ASSERT_TRUE(client->map(window));
        events = std::make_unique<X11EventFacility>(connection);
        ASSERT_TRUE(events->hasXTest());
        client->clearEvents();
    }

    static EventRecord mouse(uint32_t type, Point at, uint32_t button = kCGMouseButtonLeft) {
        auto event = EventRecord::mouse(type, at, button);
        event.setIntegerValueField(kCGMouseEventClickState, 1);
        return event;
    }
    // Waits until the window has received `count` events of `type`.
    std::vector<Event> receive(uint8_t type, size_t count) {
        client->waitFor([&](const Event&) {
            size_t seen = 0;
            for (const auto& each : client->events()) seen += each.type == type;
            return seen >= count;
        });
        return client->eventsOfType(type);
    }
    uint16_t pointerMask() {
        auto* reply = xcb_query_pointer_reply(
            client->get(), xcb_query_pointer(client->get(), client->root()), nullptr);
        uint16_t mask = reply ? reply->mask : 0;
        free(reply);
        return mask;
    }
    bool isKeyDown(uint8_t keycode) {
        auto* reply =
            xcb_query_keymap_reply(client->get(), xcb_query_keymap(client->get()), nullptr);
        bool down = reply && (reply->keys[keycode / 8] & (1 << (keycode % 8)));
        free(reply);
        return down;
    }
    uint8_t controlKeycode() {
        // Press Control through the facility and see which key the window reports.
        EventRecord zoom;
        zoom.type = kCGEventGesture;
        zoom.setDoubleValueField(kGestureMagnificationFields[0], 0.1);
        zoom.setIntegerValueField(kGesturePhaseField, kTouchPhaseMoved);
        events->post(zoom);
        auto keys = receive(XCB_KEY_PRESS, 1);
        client->clearEvents();
        return keys.empty() ? 0 : keys.front().detail;
    }

    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11TestClient> client;
    xcb_window_t window = 0;
    std::unique_ptr<X11EventFacility> events;
};

TEST_F(XvfbEventsTest, MovesLandWherePosted) {
    const std::pair<Point, Point> cases[] = {{{10, 10}, {10, 10}},
                                             {{640.4, 400.6}, {640, 401}},
                                             {{kWidth - 1, kHeight - 1}, {kWidth - 1, kHeight - 1}},
                                             {{3, 790.5}, {3, 791}}};
    for (const auto& [posted, landed] : cases) {
        events->post(mouse(kCGEventMouseMoved, posted));
        EXPECT_EQ(events->currentLocation(), landed);
        EXPECT_EQ(events->createEvent().location, landed);
    }
}

TEST_F(XvfbEventsTest, AClickReachesTheWindowAtItsPoint) {
    events->post(mouse(kCGEventLeftMouseDown, {200, 150}));
    events->post(mouse(kCGEventLeftMouseUp, {200, 150}));
    auto presses = receive(XCB_BUTTON_PRESS, 1);
    auto releases = receive(XCB_BUTTON_RELEASE, 1);
    ASSERT_EQ(presses.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(presses[0].detail, 1);
    EXPECT_EQ(presses[0].x, 200);
    EXPECT_EQ(presses[0].y, 150);
    EXPECT_EQ(releases[0].detail, 1);

    events->post(mouse(kCGEventRightMouseDown, {30, 40}, kCGMouseButtonRight));
    events->post(mouse(kCGEventRightMouseUp, {30, 40}, kCGMouseButtonRight));
    presses = receive(XCB_BUTTON_PRESS, 2);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[1].detail, 3);
    EXPECT_EQ(presses[1].x, 30);
}

TEST_F(XvfbEventsTest, ScrollsAndMagnificationArriveAsTheTableSays) {
    events->post(mouse(kCGEventMouseMoved, {500, 500}));
    // Two wheel clicks down and one to the left, in pixels (50 a click, to the nearest).
    events->post(EventRecord::scrollWheel(kCGScrollEventUnitPixel, 2, -100, 40, 0));
    auto presses = receive(XCB_BUTTON_PRESS, 3);
    std::vector<uint8_t> buttons;
    for (const auto& press : presses) buttons.push_back(press.detail);
    EXPECT_EQ(buttons, (std::vector<uint8_t>{5, 5, 6}));
    client->clearEvents();

    EventRecord zoom;
    zoom.type = kCGEventGesture;
    zoom.setDoubleValueField(113, 0.2);
    zoom.setIntegerValueField(132, 2);
    events->post(zoom);
    presses = receive(XCB_BUTTON_PRESS, 2);
    auto keyPresses = receive(XCB_KEY_PRESS, 1);
    auto keyReleases = receive(XCB_KEY_RELEASE, 1);
    ASSERT_EQ(presses.size(), 2u);
    ASSERT_EQ(keyPresses.size(), 1u);
    ASSERT_EQ(keyReleases.size(), 1u);
    for (const auto& press : presses) {
        EXPECT_EQ(press.detail, 4);
        EXPECT_TRUE(press.state & XCB_MOD_MASK_CONTROL) << "Ctrl is held for the wheel";
    }
    EXPECT_FALSE(isKeyDown(keyPresses[0].detail));
}

TEST_F(XvfbEventsTest, WhatIsStillPressedIsReleasedWhenTheFacilityGoes) {
    events->post(mouse(kCGEventLeftMouseDown, {100, 100}));
    events->post(mouse(kCGEventLeftMouseDragged, {140, 120}));
    // The server has handled the posts before the question of another client.
    connection->sync();
    EXPECT_TRUE(pointerMask() & XCB_BUTTON_MASK_1);
    events.reset();
    connection->sync();
    EXPECT_FALSE(pointerMask() & XCB_BUTTON_MASK_1);
}

TEST_F(XvfbEventsTest, WhatAnEarlierRunLeftPressedIsReleasedAtStart) {
    uint8_t control = controlKeycode();
    ASSERT_NE(control, 0);
    // An earlier run that died between press and release, through XTest as ours do.
    xcb_test_fake_input(client->get(), XCB_KEY_PRESS, control, XCB_CURRENT_TIME, client->root(), 0,
                        0, 0);
    xcb_test_fake_input(client->get(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, client->root(), 0, 0,
                        0);
    client->sync();
    ASSERT_TRUE(isKeyDown(control));
    ASSERT_TRUE(pointerMask() & XCB_BUTTON_MASK_1);

    X11EventFacility restarted(connection);
    connection->sync();
    EXPECT_FALSE(isKeyDown(control));
    EXPECT_FALSE(pointerMask() & XCB_BUTTON_MASK_1);
}

// _XSETTINGS_SETTINGS with Net/DoubleClickTime = 250 (little-endian manager).
const std::vector<uint8_t> kDoubleClickTime250 = {
    0x00, 0,   0,   0,   0x01, 0,   0,    0,   0x01, 0,   0,    0,    0x00, 0,   0x13,
    0x00, 'N', 'e', 't', '/',  'D', 'o',  'u', 'b',  'l', 'e',  'C',  'l',  'i', 'c',
    'k',  'T', 'i', 'm', 'e',  0,   0x02, 0,   0,    0,   0xFA, 0x00, 0x00, 0x00};

TEST_F(XvfbEventsTest, DoubleClickIntervalFromTheDesktopElseTheToolkit) {
    EXPECT_EQ(events->doubleClickInterval(), X11EventFacility::kDefaultDoubleClickInterval);
    X11EventFacility withToolkit(connection, [] { return std::optional<double>(0.55); });
    EXPECT_EQ(withToolkit.doubleClickInterval(), 0.55);

    // An XSETTINGS manager: owns the selection and publishes the settings on its window.
    xcb_window_t manager = client->createWindow(0, 0, 1, 1);
    client->setProperty(manager, "_XSETTINGS_SETTINGS", client->atom("_XSETTINGS_SETTINGS"), 8,
                        kDoubleClickTime250.data(),
                        static_cast<uint32_t>(kDoubleClickTime250.size()));
    xcb_set_selection_owner(client->get(), manager, client->atom("_XSETTINGS_S0"),
                            XCB_CURRENT_TIME);
    client->sync();
    EXPECT_EQ(withToolkit.doubleClickInterval(), 0.25);
    EXPECT_EQ(events->doubleClickInterval(), 0.25);
    xcb_destroy_window(client->get(), manager);
    client->sync();
    EXPECT_EQ(withToolkit.doubleClickInterval(), 0.55);
}

TEST_F(XvfbEventsTest, CursorWarpsAndHidesWithoutErrors) {
    X11CursorFacility cursor(connection);
    ASSERT_TRUE(cursor.hasXFixes());
    cursor.warp({321.4, 123.6});
    EXPECT_EQ(events->currentLocation(), (Point{321, 124}));
    cursor.hide();
    cursor.hide();
    cursor.show();
    cursor.show();
    cursor.show();
    // Every request was taken: an X error would arrive as an event of type 0.
    connection->sync();
    int errors = 0;
    auto handler = connection->onEvent(0, [&](const xcb_generic_event_t&) { ++errors; });
    connection->dispatchPending();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(cursor.allowHidingInBackground().outcome, BackgroundHiding::Outcome::NotAvailable);
}

// A process that posts a press through the installed services and then ends, in the way
// `ending` says, while the button is still down.
pid_t startPressingProcess(const std::string& display, int pressedFd, int goFd,
                           void (*ending)(int pressedFd, int goFd)) {
    pid_t child = fork();
    if (child != 0) return child;
    auto connection = X11Connection::open(display);
    if (!connection) _exit(2);
    Services services;
    services.events = std::make_shared<X11EventFacility>(connection);
    install(std::move(services));
    connection.reset();
    auto press = EventRecord::mouse(kCGEventLeftMouseDown, {20, 20}, kCGMouseButtonLeft);
    platform::services().events->post(press);
    platform::services().events->currentLocation();  // a round trip: the press has landed
    ending(pressedFd, goFd);
    _exit(3);
}

void quitThroughExit(int pressedFd, int goFd) {
    (void)!write(pressedFd, "p", 1);
    char go;
    (void)!read(goFd, &go, 1);
    std::exit(0);
}

void quitOnTerminationSignal(int pressedFd, int) {
    auto loop = std::make_shared<PollRunLoop>();
    TerminationSignals signals(loop, [&] { loop->stop(); });
    (void)!write(pressedFd, "p", 1);
    loop->run();
    std::exit(0);
}

class ExitPathTest : public XvfbEventsTest,
                     public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(ExitPathTest, APressedButtonIsReleasedWhenTheProcessQuits) {
    int pressed[2];
    int go[2];
    ASSERT_EQ(pipe(pressed), 0);
    ASSERT_EQ(pipe(go), 0);
    bool bySignal = GetParam().second;
    pid_t child = startPressingProcess(server_->display(), pressed[1], go[0],
                                       bySignal ? quitOnTerminationSignal : quitThroughExit);
    char byte = 0;
    ASSERT_EQ(read(pressed[0], &byte, 1), 1);
    EXPECT_TRUE(pointerMask() & XCB_BUTTON_MASK_1);
    if (bySignal) {
        kill(child, SIGTERM);
    } else {
        (void)!write(go[1], "g", 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The server may read the last requests of a closed connection after ours: poll.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((pointerMask() & XCB_BUTTON_MASK_1) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(pointerMask() & XCB_BUTTON_MASK_1);
    for (int fd : {pressed[0], pressed[1], go[0], go[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitPathTest,
                         ::testing::Values(std::pair<const char*, bool>{"Quit", false},
                                           std::pair<const char*, bool>{"Sigterm", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.first); });

}  // namespace
}  // namespace mivu::platform::linux
