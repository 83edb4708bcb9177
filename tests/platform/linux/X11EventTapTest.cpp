#include "platform/linux/X11EventTap.h"

#include <gtest/gtest.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/EventMarker.h"
#include "mouse_interface/NativeEventFilter.h"
#include "platform/Services.h"
#include "platform/linux/PollRunLoop.h"
#include "platform/linux/X11AnotherMouse.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11TestClient.h"
#include "platform/sim/SimUSBRegistry.h"
#include "support/XServer.h"

namespace mivu::platform::linux {
namespace {

using test::AnotherMouse;
using test::X11TestClient;
using test::XServer;

constexpr int64_t kMarker = 0x0123456789ABCDEF;
// A "Device Node" that the registry knows, and its entry.
constexpr char kTouchscreenMouseNode[] = "/dev/input/event17";
constexpr uint64_t kTouchscreenMouseEntry = 0x100000A1F;
constexpr double kDeadline = 5;

std::optional<uint64_t> registry(const std::string& devnode) {
    if (devnode == kTouchscreenMouseNode) return kTouchscreenMouseEntry;
    return std::nullopt;
}

uint64_t everyPointerEvent() {
    return NativeEventFilter::eventMask();
}

// The tap on a real Xvfb with two master pointers: ours, which the event facility posts through,
// and a second one made with `xinput create-master`.
class X11EventTapTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = XServer::start({.width = 1280, .height = 800}, &why).release();
        ASSERT_TRUE(server_) << why;
        ASSERT_EQ(server_->run({"xinput", "create-master", "second"}), 0) << server_->log();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        loop = std::make_shared<PollRunLoop>();
        connection = X11Connection::open(server_->display());
        ASSERT_TRUE(connection);
        connection->attach(loop);
        events = std::make_shared<X11EventFacility>(connection);
        facility = std::make_shared<X11EventTapFacility>(connection, registry);
        ASSERT_TRUE(facility->hasXInput2());
        mouse = std::make_unique<AnotherMouse>(server_->display());
        ASSERT_TRUE(mouse->ok());
    }
    void TearDown() override {
        if (mouse) mouse->removeDeviceNode();
    }

    std::unique_ptr<EventTap> enabledTap(uint64_t mask) {
        auto tap = facility->createTap(mask, kMarker, [this](uint32_t type, const EventRecord& e) {
            EXPECT_EQ(type, e.type);
            seen.push_back(e);
            return std::optional<EventRecord>(e);
        });
        if (tap) tap->enable();
        connection->sync();
        return tap;
    }
    // Everything posted so far has reached the tap: the posting client's round trip, then ours,
    // whose reply comes after every event the server sent before it.
    void settle() {
        mouse->client.sync();
        connection->sync();
        loop->runDueWork();
    }
    // Waits, at most kDeadline seconds, until `condition` holds for what has reached the tap.
    bool waitFor(const std::function<bool()>& condition) {
        const double end = loop->now() + kDeadline;
        for (;;) {
            settle();
            if (condition()) return true;
            if (loop->now() > end) return false;
            loop->runOnce(0.05);
        }
    }
    // The events seen since the last call.
    std::vector<EventRecord> fresh() {
        settle();
        std::vector<EventRecord> taken(seen.begin() + static_cast<long>(taken_), seen.end());
        taken_ = seen.size();
        return taken;
    }
    void post(uint32_t type, Point at, uint32_t button = kCGMouseButtonLeft) {
        auto event = EventRecord::mouse(type, at, button);
        event.setIntegerValueField(kCGMouseEventClickState, 1);
        events->post(event);
    }

    static XServer* server_;
    std::shared_ptr<PollRunLoop> loop;
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11EventFacility> events;
    std::shared_ptr<X11EventTapFacility> facility;
    std::unique_ptr<AnotherMouse> mouse;
    std::vector<EventRecord> seen;
    size_t taken_ = 0;
};

XServer* X11EventTapTest::server_ = nullptr;

TEST_F(X11EventTapTest, OurOwnPostsArriveMarkedFromNoRegistryEntry) {
    auto tap = enabledTap(everyPointerEvent());
    ASSERT_TRUE(tap);
    post(kCGEventMouseMoved, {100, 120});
    post(kCGEventLeftMouseDown, {100, 120});
    post(kCGEventLeftMouseDragged, {130, 140});
    post(kCGEventLeftMouseUp, {130, 140});
    ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().type == kCGEventLeftMouseUp; }));

    std::vector<uint32_t> buttons;
    bool dragged = false;
    for (const auto& event : seen) {
        EXPECT_EQ(event.integerValueField(kCGEventSourceUserData), kMarker);
        EXPECT_EQ(static_cast<uint64_t>(event.integerValueField(kCGEventSenderRegistryEntryID)),
                  kSenderWithoutRegistryEntry);
        if (event.type == kCGEventLeftMouseDown || event.type == kCGEventLeftMouseUp)
            buttons.push_back(event.type);
        dragged |= event.type == kCGEventLeftMouseDragged && !buttons.empty();
    }
    EXPECT_EQ(buttons, (std::vector<uint32_t>{kCGEventLeftMouseDown, kCGEventLeftMouseUp}));
    EXPECT_TRUE(dragged);
    EXPECT_EQ(seen.back().location, (Point{130, 140}));
}

struct Step {
    const char* what;
    std::function<void(AnotherMouse&)> action;
    std::vector<uint32_t> types;  // what the tap sees
    std::optional<uint32_t> button = std::nullopt;
    std::optional<Point> location = std::nullopt;
    std::pair<int64_t, int64_t> wheel = {0, 0};  // vertical, horizontal lines
};

TEST_F(X11EventTapTest, AnotherMousesPostsArriveUnmarkedAsItsPointerEvents) {
    auto tap = enabledTap(everyPointerEvent());
    ASSERT_TRUE(tap);
    post(kCGEventMouseMoved, {5, 5});  // our own pointer stays elsewhere
    fresh();
    auto moveTo = [](int x, int y) { return [=](AnotherMouse& m) { m.moveTo(x, y); }; };
    auto press = [](uint8_t b) { return [=](AnotherMouse& m) { m.press(b); }; };
    auto release = [](uint8_t b) { return [=](AnotherMouse& m) { m.release(b); }; };
    const std::vector<Step> steps = {
        {"move", moveTo(300, 200), {kCGEventMouseMoved}, kCGMouseButtonLeft, Point{300, 200}},
        {"left down", press(1), {kCGEventLeftMouseDown}, kCGMouseButtonLeft, Point{300, 200}},
        {"left drag",
         moveTo(310, 205),
         {kCGEventLeftMouseDragged},
         kCGMouseButtonLeft,
         Point{310, 205}},
        {"left up", release(1), {kCGEventLeftMouseUp}, kCGMouseButtonLeft},
        {"right down", press(3), {kCGEventRightMouseDown}, kCGMouseButtonRight},
        {"right drag", moveTo(320, 210), {kCGEventRightMouseDragged}, kCGMouseButtonRight},
        {"right up", release(3), {kCGEventRightMouseUp}, kCGMouseButtonRight},
        {"middle down", press(2), {kCGEventOtherMouseDown}, kCGMouseButtonCenter},
        {"middle drag", moveTo(330, 215), {kCGEventOtherMouseDragged}, kCGMouseButtonCenter},
        {"middle up", release(2), {kCGEventOtherMouseUp}, kCGMouseButtonCenter},
        {"wheel up", press(4), {kCGEventScrollWheel}, std::nullopt, Point{330, 215}, {1, 0}},
        {"wheel up released", release(4), {}},
        {"wheel down", press(5), {kCGEventScrollWheel}, std::nullopt, std::nullopt, {-1, 0}},
        {"wheel left", press(6), {kCGEventScrollWheel}, std::nullopt, std::nullopt, {0, 1}},
        {"wheel right", press(7), {kCGEventScrollWheel}, std::nullopt, std::nullopt, {0, -1}},
        {"moved again", moveTo(400, 300), {kCGEventMouseMoved}},
    };
    for (const auto& step : steps) {
        step.action(*mouse);
        auto got = fresh();
        std::vector<uint32_t> types;
        for (const auto& event : got) types.push_back(event.type);
        ASSERT_EQ(types, step.types) << step.what;
        if (got.empty()) continue;
        const EventRecord& event = got.front();
        EXPECT_EQ(event.integerValueField(kCGEventSourceUserData), 0) << step.what;
        EXPECT_EQ(static_cast<uint64_t>(event.integerValueField(kCGEventSenderRegistryEntryID)),
                  kSenderWithoutRegistryEntry)
            << step.what;
        if (step.button) {
            EXPECT_EQ(event.mouseButton, step.button) << step.what;
        }
        if (step.location) {
            EXPECT_EQ(event.location, *step.location) << step.what;
        }
        EXPECT_EQ(event.integerValueField(kCGScrollWheelEventDeltaAxis1), step.wheel.first)
            << step.what;
        EXPECT_EQ(event.integerValueField(kCGScrollWheelEventDeltaAxis2), step.wheel.second)
            << step.what;
    }
}

TEST_F(X11EventTapTest, TheSenderIsTheRegistryEntryOfTheDevicesNode) {
    auto tap = enabledTap(everyPointerEvent());
    ASSERT_TRUE(tap);
    auto senderOfAMove = [&](int x) -> std::optional<uint64_t> {
        mouse->moveTo(x, 100);
        auto got = fresh();
        if (got.size() != 1) return std::nullopt;
        return static_cast<uint64_t>(got[0].integerValueField(kCGEventSenderRegistryEntryID));
    };
    EXPECT_EQ(senderOfAMove(10), kSenderWithoutRegistryEntry);
    // The node appears after the tap has seen the device.
    mouse->setDeviceNode(kTouchscreenMouseNode);
    EXPECT_EQ(senderOfAMove(20), kTouchscreenMouseEntry);
    mouse->setDeviceNode("/dev/input/event99");
    EXPECT_EQ(senderOfAMove(30), kSenderWithoutRegistryEntry);
    mouse->removeDeviceNode();
    EXPECT_EQ(senderOfAMove(40), kSenderWithoutRegistryEntry);
}

TEST_F(X11EventTapTest, OnlyAnEnabledLiveTapSeesAndOnlyTheTypesOfItsMask) {
    auto tap =
        facility->createTap(eventMaskBit(kCGEventLeftMouseDown) | eventMaskBit(kCGEventScrollWheel),
                            kMarker, [this](uint32_t, const EventRecord& e) {
                                seen.push_back(e);
                                return std::optional<EventRecord>(e);
                            });
    ASSERT_TRUE(tap);
    auto gesture = [&] {
        mouse->moveTo(200, 200);
        mouse->press(1);
        mouse->moveTo(210, 200);
        mouse->release(1);
        mouse->press(5);
        mouse->release(5);
        std::vector<uint32_t> types;
        for (const auto& event : fresh()) types.push_back(event.type);
        return types;
    };
    EXPECT_EQ(gesture(), std::vector<uint32_t>{}) << "not enabled yet";
    tap->enable();
    connection->sync();
    EXPECT_EQ(gesture(), (std::vector<uint32_t>{kCGEventLeftMouseDown, kCGEventScrollWheel}));

    // A newer tap replaces it.
    std::vector<uint32_t> newer;
    auto replacement =
        facility->createTap(everyPointerEvent(), kMarker, [&](uint32_t type, const EventRecord& e) {
            newer.push_back(type);
            return std::optional<EventRecord>(e);
        });
    replacement->enable();
    connection->sync();
    EXPECT_EQ(gesture(), std::vector<uint32_t>{});
    EXPECT_TRUE(std::find(newer.begin(), newer.end(), kCGEventLeftMouseDown) != newer.end());
    // Letting go of the older tap leaves the newer one's selection alone.
    tap.reset();
    newer.clear();
    mouse->press(3);
    mouse->release(3);
    settle();
    EXPECT_EQ(newer, (std::vector<uint32_t>{kCGEventRightMouseDown, kCGEventRightMouseUp}));
}

// What this connection has selected of XInput 2 on the root window: the first 32 mask bits per
// device, for the devices with any.
std::map<uint16_t, uint32_t> selectedOnRoot(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    std::map<uint16_t, uint32_t> selected;
    auto* reply = xcb_input_xi_get_selected_events_reply(
        c, xcb_input_xi_get_selected_events(c, connection.root()), nullptr);
    if (!reply) return selected;
    auto masks = xcb_input_xi_get_selected_events_masks_iterator(reply);
    for (; masks.rem > 0; xcb_input_event_mask_next(&masks)) {
        const uint32_t bits =
            masks.data->mask_len > 0 ? xcb_input_event_mask_mask(masks.data)[0] : 0;
        if (bits != 0) selected[masks.data->deviceid] = bits;
    }
    free(reply);
    return selected;
}

// A disabled tap has nothing selected at the server, so no pointer of any client or device
// wakes the process; enabled again it sees the pointers as before, without a button that went
// down unseen taken for one still held.
TEST_F(X11EventTapTest, ADisabledTapSelectsNothingAndAnEnabledOneListensAgain) {
    auto tap = enabledTap(everyPointerEvent());
    ASSERT_TRUE(tap);
    const uint32_t raw = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    auto types = [&] {
        std::vector<uint32_t> got;
        for (const auto& event : fresh()) got.push_back(event.type);
        return got;
    };
    struct Switch {
        const char* what;
        std::function<void()> action;
        bool selected;
        std::vector<uint32_t> seen;
    };
    const std::vector<Switch> steps = {
        {"enabled",
         [&] {
             mouse->moveTo(10, 10);
             mouse->press(1);
         },
         true,
         {kCGEventMouseMoved, kCGEventLeftMouseDown}},
        {"disabled",
         [&] {
             tap->disable();
             connection->sync();
             mouse->release(1);
             mouse->moveTo(20, 20);
             mouse->press(3);
             mouse->release(3);
         },
         false,
         {}},
        {"disabled twice", [&] { tap->disable(); }, false, {}},
        {"enabled again",
         [&] {
             tap->enable();
             connection->sync();
             mouse->moveTo(30, 30);
         },
         true,
         {kCGEventMouseMoved}},
        {"enabled twice",
         [&] {
             tap->enable();
             connection->sync();
             mouse->moveTo(40, 40);
         },
         true,
         {kCGEventMouseMoved}},
    };
    for (const Switch& step : steps) {
        step.action();
        connection->sync();
        const std::map<uint16_t, uint32_t> selected = selectedOnRoot(*connection);
        auto masters = selected.find(XCB_INPUT_DEVICE_ALL_MASTER);
        const bool rawSelected = masters != selected.end() && (masters->second & raw) == raw;
        EXPECT_EQ(rawSelected, step.selected) << step.what;
        if (!step.selected) {
            EXPECT_TRUE(selected.empty()) << step.what << ": nothing at all";
        }
        EXPECT_EQ(types(), step.seen) << step.what;
    }
}

// The pointer's position takes a round trip per event: the tap asks for it only while its
// callback reads it.
TEST_F(X11EventTapTest, TheLocationIsAskedForOnlyWhileItIsNeeded) {
    auto tap = enabledTap(everyPointerEvent());
    ASSERT_TRUE(tap);
    struct Case {
        bool needed;
        Point moveTo;
        Point location;
    };
    for (const Case& c : {Case{false, {300, 200}, {0, 0}}, Case{true, {310, 210}, {310, 210}},
                          Case{false, {320, 220}, {0, 0}}}) {
        SCOPED_TRACE(c.needed ? "needed" : "not needed");
        tap->setLocationNeeded(c.needed);
        mouse->moveTo(static_cast<int>(c.moveTo.x), static_cast<int>(c.moveTo.y));
        const auto got = fresh();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].location, c.location);
    }
}

// The native event filter on this tap: another mouse's movement shows a hidden cursor while a
// touchscreen mouse is blocked; our own posts do not, and the blocked device's events are counted
// and logged as dropped (X11 delivers them all the same).
TEST_F(X11EventTapTest, TheFilterSeesAnotherMouseMoveWhileASenderIsBlocked) {
    constexpr RegistryObject kTouchscreenMouseService = 0x2103;
    auto usbRegistry = std::make_shared<sim::SimUSBRegistryFacility>();
    usbRegistry->entryIDs[kTouchscreenMouseService] = kTouchscreenMouseEntry;
    Services services;
    services.runLoop = loop;
    services.events = events;
    services.eventTap = facility;
    services.usbRegistry = usbRegistry;
    install(std::move(services));
    std::vector<std::string> lines;
    setMivuLogClock([] { return int64_t{1797598020}; });
    setMivuLogSink([&](const std::string& line) { lines.push_back(line); });

    {
        NativeEventFilter filter;
        int realMoves = 0;
        filter.onRealMouseMove = [&] { ++realMoves; };
        filter.start();
        mouse->moveTo(50, 50);
        settle();
        EXPECT_EQ(realMoves, 0) << "nothing blocked yet";

        filter.block(kTouchscreenMouseService);
        post(kCGEventMouseMoved, {60, 60});
        post(kCGEventLeftMouseDown, {60, 60});
        post(kCGEventLeftMouseDragged, {70, 60});
        post(kCGEventLeftMouseUp, {70, 60});
        settle();
        EXPECT_EQ(realMoves, 0) << "our own events";

        mouse->moveTo(80, 80);
        EXPECT_TRUE(waitFor([&] { return realMoves == 1; }));
        mouse->press(1);
        mouse->moveTo(90, 80);
        mouse->release(1);
        EXPECT_TRUE(waitFor([&] { return realMoves == 2; })) << "a drag moves too";

        // The same device as the touchscreen's mouse.
        mouse->setDeviceNode(kTouchscreenMouseNode);
        mouse->moveTo(100, 80);
        mouse->press(1);
        mouse->release(1);
        settle();
        EXPECT_EQ(realMoves, 2);
    }
    setMivuLogSink({});
    setMivuLogClock({});
    uninstall();
    const std::string at = "2026-12-18T12:47:00Z ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         at + "filter: actief\n",
                         at + "filter: 1 afzender(s) van touchscreen-muis tegengehouden\n",
                         at + "filter: Mac-gebeurtenis van touchscreen tegengehouden (1)\n",
                         at + "filter: Mac-gebeurtenis van touchscreen tegengehouden (2)\n",
                         at + "filter: Mac-gebeurtenis van touchscreen tegengehouden (3)\n"}));
}

}  // namespace
}  // namespace mivu::platform::linux
