// The accessibility facility against real Qt windows on a private X server, with a private
// session bus and accessibility bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include "AccessibilityBus.h"
#include "log/MivuLog.h"
#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/AbsolutePointerFixture.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/Services.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11TestClient.h"
#include "platform/linux/X11Workspace.h"
#include "platform/sim/SimPlatform.h"
#include "support/XServer.h"

namespace mivu::platform::linux {
namespace {

using test::AccessibilityBus;
using test::XServer;
using Clock = std::chrono::steady_clock;

constexpr double kDeadline = 20;  // seconds for anything to appear

bool eventually(const std::function<bool()>& condition, double seconds = kDeadline) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Point centre(const Rect& rect) {
    return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

// The roles from an element up to the top of its application, as the scrollable-content test
// walks them.
std::vector<std::string> rolesUpward(std::shared_ptr<AccessibilityElement> element) {
    std::vector<std::string> roles;
    for (int count = 0; element && count < 40; ++count) {
        roles.push_back(element->role().value_or("?"));
        element = element->parent();
    }
    return roles;
}

// The first of `wanted` on the way up; "" when none is.
std::string firstOf(const std::vector<std::string>& roles, const std::vector<std::string>& wanted) {
    for (const auto& role : roles) {
        if (std::find(wanted.begin(), wanted.end(), role) != wanted.end()) return role;
    }
    return "";
}

// The ancestor (or the element itself) with `role`.
std::shared_ptr<AccessibilityElement> ancestorWithRole(
    std::shared_ptr<AccessibilityElement> element, const std::string& role) {
    for (int count = 0; element && count < 40; ++count) {
        if (element->role() == role) return element;
        element = element->parent();
    }
    return nullptr;
}

// One window of the test program: its process and the global rectangles it reports.
class AccessibleWindow {
  public:
    AccessibleWindow(XServer& server, const std::string& reportPath, std::optional<Point> at = {})
        : server_(server), reportPath_(reportPath) {
        std::vector<std::string> argv = {MIVU_ACCESSIBLE_WINDOW, reportPath};
        if (at) {
            argv.push_back(std::to_string(static_cast<int>(at->x)));
            argv.push_back(std::to_string(static_cast<int>(at->y)));
        }
        pid_ = server.startClient(argv);
    }
    ~AccessibleWindow() { server_.stopClient(pid_); }

    pid_t pid() const { return pid_; }
    std::map<std::string, Rect> rectangles() const {
        std::map<std::string, Rect> rects;
        std::ifstream file(reportPath_);
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string name;
            Rect rect;
            if (fields >> name >> rect.origin.x >> rect.origin.y >> rect.size.width >>
                rect.size.height) {
                rects[name] = rect;
            }
        }
        return rects;
    }
    Rect rectangle(const std::string& name) const { return rectangles().at(name); }
    // Whether the window is where it says and its report is complete.
    bool isShown() const { return rectangles().count("button") == 1; }

  private:
    XServer& server_;
    std::string reportPath_;
    pid_t pid_ = -1;
};

// An AT-SPI application of this very process that never answers: it stands on the desktop with
// this process's ID, and every question to it stays in its queue, where it can be counted.
class SilentApplication {
  public:
    explicit SilentApplication(const std::string& accessibilityBus) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(accessibilityBus.c_str(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) close();
        if (connection_) {
            DBusMessage* embed = dbus_message_new_method_call("org.a11y.atspi.Registry",
                                                              "/org/a11y/atspi/accessible/root",
                                                              "org.a11y.atspi.Socket", "Embed");
            const char* name = dbus_bus_get_unique_name(connection_);
            const char* path = "/org/a11y/atspi/accessible/root";
            DBusMessageIter arguments;
            DBusMessageIter reference;
            dbus_message_iter_init_append(embed, &arguments);
            dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &reference);
            dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &name);
            dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &path);
            dbus_message_iter_close_container(&arguments, &reference);
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(connection_, embed, 5000, &error);
            dbus_message_unref(embed);
            embedded_ = reply != nullptr;
            if (reply) dbus_message_unref(reply);
        }
        dbus_error_free(&error);
    }
    ~SilentApplication() { close(); }

    bool isEmbedded() const { return embedded_; }

    // The questions that reached it from the connection named `sender`.
    int questionsFrom(const std::string& sender) {
        // A round trip to the bus: whatever was sent to us before it has arrived.
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_name_has_owner(connection_, "org.a11y.atspi.Registry", &error);
        dbus_error_free(&error);
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                sender == dbus_message_get_sender(message)) {
                ++questions_;
            }
            dbus_message_unref(message);
        }
        return questions_;
    }

  private:
    void close() {
        if (!connection_) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    DBusConnection* connection_ = nullptr;
    bool embedded_ = false;
    int questions_ = 0;
};

class QtWindowElementsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = XServer::start({.windowManager = true}, &why);
        ASSERT_TRUE(server_) << why;
        bus_ = AccessibilityBus::start(*server_, &why);
        ASSERT_TRUE(bus_) << why;
        auto connection = X11Connection::open(server_->display(), &why);
        ASSERT_TRUE(connection) << why;
        workspace_ = std::make_shared<X11WorkspaceFacility>(connection);
        // Qt applications read the switch when they start and show their elements only when it
        // is on; the facility turns it on.
        ASSERT_EQ(bus_->isEnabled(), false);
        facility_ = std::make_shared<X11AccessibilityFacility>(workspace_);
        ASSERT_EQ(bus_->isEnabled(), true);
        window_ = std::make_unique<AccessibleWindow>(*server_, bus_->directory() + "/window.txt");
        ASSERT_TRUE(eventually([] {
            if (!window_->isShown()) return false;
            auto owner = workspace_->windowAt(centre(window_->rectangle("button")));
            return owner && owner->ownerPID == window_->pid();
        })) << server_->log();
        ASSERT_TRUE(eventually([] {
            auto element = facility_->elementAtPosition(centre(window_->rectangle("button")));
            return element && element->role() == "AXButton";
        })) << "the Qt window's elements did not appear\n"
            << server_->log();
    }
    static void TearDownTestSuite() {
        facility_.reset();
        window_.reset();
        workspace_.reset();
        bus_.reset();
        server_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(facility_);
        rects = window_->rectangles();
    }

    std::shared_ptr<AccessibilityElement> elementAt(Point point) {
        return facility_->elementAtPosition(point);
    }

    // Whether a press at `point` that moves scrolls (and does not drag), as the absolute pointer
    // decides it with this facility: the touchscreen's mouse interface is simulated, the elements
    // are the real Qt window's.
    bool movingPressScrolls(Point point) {
        setMivuLogSink([](const std::string&) {});
        sim::SimPlatform sim;
        services().accessibility = facility_;
        auto screen = std::make_shared<PXMScreen>();
        screen->frame = {{0, 0}, {test::kMouseRange, test::kMouseRange}};
        screen->nativeResolution = {test::kMouseRange, test::kMouseRange};
        auto owner = std::make_shared<PointerSeizer>();
        owner->screenForLocation = [screen](int64_t location) {
            return location == test::kMouseLocation ? screen : nullptr;
        };
        sim::SimDeviceProperties properties;
        properties.locationID = test::kMouseLocation;
        auto device = sim.hid->plugNew(test::threeMMouseInterface(), properties);
        EXPECT_TRUE(device);
        if (!device) return false;
        EXPECT_EQ((*device)->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
        auto pointer = std::make_shared<AbsolutePointer>(*device, test::kMouseLocation, owner);
        pointer->start();
        int x = static_cast<int>(point.x);
        int y = static_cast<int>(point.y);
        EXPECT_TRUE((*device)->sendReport(test::mouseReport(x, y, true)));
        EXPECT_TRUE((*device)->sendReport(test::mouseReport(x, y + 50, true)));
        bool scrolled = false;
        bool dragged = false;
        for (const auto& record : sim.events->posted()) {
            scrolled |= record.event.type == kCGEventScrollWheel;
            dragged |= record.event.type == kCGEventLeftMouseDragged;
        }
        pointer->stop();
        setMivuLogSink({});
        return scrolled && !dragged;
    }

    static std::unique_ptr<XServer> server_;
    static std::unique_ptr<AccessibilityBus> bus_;
    static std::shared_ptr<X11WorkspaceFacility> workspace_;
    static std::unique_ptr<AccessibleWindow> window_;
    static std::shared_ptr<X11AccessibilityFacility> facility_;
    std::map<std::string, Rect> rects;
};

std::unique_ptr<XServer> QtWindowElementsTest::server_;
std::unique_ptr<AccessibilityBus> QtWindowElementsTest::bus_;
std::shared_ptr<X11WorkspaceFacility> QtWindowElementsTest::workspace_;
std::unique_ptr<AccessibleWindow> QtWindowElementsTest::window_;
std::shared_ptr<X11AccessibilityFacility> QtWindowElementsTest::facility_;

struct WidgetCase {
    std::string widget;
    std::string hitRole;      // the role of the element at the widget's centre
    std::string firstListed;  // the first container role on the way up
};

TEST_F(QtWindowElementsTest, TheElementAtEachWidgetsCentreAndTheWayUpHaveTheMappedRoles) {
    const std::vector<WidgetCase> cases = {
        {"toolbutton", "AXButton", "AXToolbar"},
        {"toolbar", "AXToolbar", "AXToolbar"},
        {"scrollarea", "AXStaticText", "AXScrollArea"},
        {"list", "AXCell", "AXList"},
        {"button", "AXButton", "AXWindow"},
    };
    for (const auto& widgetCase : cases) {
        SCOPED_TRACE(widgetCase.widget);
        auto roles = rolesUpward(elementAt(centre(rects.at(widgetCase.widget))));
        ASSERT_FALSE(roles.empty());
        EXPECT_EQ(roles.front(), widgetCase.hitRole);
        EXPECT_EQ(firstOf(roles, {"AXScrollArea", "AXList", "AXToolbar", "AXWindow"}),
                  widgetCase.firstListed);
        // Every way up passes the window and ends at the application.
        EXPECT_EQ(firstOf(roles, {"AXWindow"}), "AXWindow");
        EXPECT_EQ(roles.back(), "AXApplication");
    }
}

TEST_F(QtWindowElementsTest, PositionsAreTheTopLeftCornersInGlobalCoordinates) {
    auto button = elementAt(centre(rects.at("button")));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->position(), rects.at("button").origin);
    auto list = ancestorWithRole(elementAt(centre(rects.at("list"))), "AXList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->position(), rects.at("list").origin);
    auto window = ancestorWithRole(button, "AXWindow");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->position(), rects.at("window").origin);
}

// The title bar that the window manager draws above the window belongs to no element of the
// application: the window itself answers there, its top edge below the point.
TEST_F(QtWindowElementsTest, TheWindowManagersTitleBarGivesTheWindow) {
    Point titleBar{rects.at("window").origin.x + 200, rects.at("window").origin.y - 5};
    auto element = elementAt(titleBar);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), "AXWindow");
    ASSERT_TRUE(element->position());
    EXPECT_GT(element->position()->y, titleBar.y);
}

TEST_F(QtWindowElementsTest, APointOverTheBareDesktopFindsNothing) {
    const Rect& window = rects.at("window");
    EXPECT_EQ(elementAt({window.maxX() + 200, window.maxY() + 200}), nullptr);
    EXPECT_EQ(elementAt({window.maxX() + 200, 10}), nullptr);
}

// Another application's window over the first: only the owner of the topmost window is asked,
// though the application underneath has an element at the same point too.
TEST_F(QtWindowElementsTest, OnlyTheApplicationOfTheTopmostWindowIsAsked) {
    Point point = centre(rects.at("scrollarea"));
    AccessibleWindow upper(*server_, bus_->directory() + "/upper.txt",
                           Point{point.x - 100, point.y - 100});
    ASSERT_TRUE(eventually([&] {
        if (!upper.isShown()) return false;
        auto owner = workspace_->windowAt(point);
        return owner && owner->ownerPID == upper.pid();
    }));
    std::shared_ptr<AccessibilityElement> window;
    ASSERT_TRUE(eventually([&] {
        window = ancestorWithRole(elementAt(point), "AXWindow");
        return window && window->position() == upper.rectangle("window").origin;
    })) << "the window at the point is not the upper one";
    EXPECT_NE(upper.rectangle("window").origin, rects.at("window").origin);
}

// The absolute pointer's choice on the real window: a moving press scrolls on scrollable
// content and wherever nothing says otherwise, and drags on the toolbar, in the strip below the
// window's top edge and on the window manager's title bar.
TEST_F(QtWindowElementsTest, AMovingPressScrollsOrDragsByTheElementsUnderIt) {
    struct Case {
        const char* name;
        Point at;
        bool scrolls;
    };
    const Rect& window = rects.at("window");
    const Case cases[] = {
        {"list", centre(rects.at("list")), true},
        {"scroll area", centre(rects.at("scrollarea")), true},
        {"push button far below the window's top", centre(rects.at("button")), true},
        {"bare desktop", {window.maxX() + 200, window.maxY() + 200}, true},
        {"toolbar", centre(rects.at("toolbar")), false},
        {"below the toolbar, 35 points below the window's top",
         {centre(window).x, window.minY() + 35},
         false},
        {"window manager's title bar", {centre(window).x, window.minY() - 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movingPressScrolls(c.at), c.scrolls);
    }
}

// A window of the program itself: its elements would have to answer on the very thread that
// waits for them, so the program is asked nothing, even when it stands on the desktop.
TEST_F(QtWindowElementsTest, TheProgramsOwnWindowsAreNotAsked) {
    DBusConnection* facilityBus = atspi_get_a11y_bus();
    ASSERT_TRUE(facilityBus);
    std::string facilityName = dbus_bus_get_unique_name(facilityBus);
    auto address = bus_->accessibilityBusAddress();
    ASSERT_TRUE(address);
    SilentApplication silent(*address);
    ASSERT_TRUE(silent.isEmbedded());
    test::X11TestClient client(server_->display());
    xcb_window_t window = client.createWindow(900, 200, 300, 200, false);
    ASSERT_TRUE(client.map(window));
    // Wherever the window manager put it.
    Point point;
    ASSERT_TRUE(eventually([&] {
        for (const auto& info : workspace_->onScreenWindows()) {
            if (info.ownerPID == getpid()) point = centre(info.bounds);
        }
        auto owner = workspace_->windowAt(point);
        return owner && owner->ownerPID == getpid();
    }));
    EXPECT_EQ(elementAt(point), nullptr);
    EXPECT_EQ(silent.questionsFrom(facilityName), 0);
}

// A stopped application answers nothing. A lookup gives up after one short time-out instead of
// holding up the pointer, an element of it answers nothing more after its first unanswered
// question, and its elements come back once the application runs on.
TEST_F(QtWindowElementsTest, AHungApplicationHoldsUpALookupOnlyForOneTimeOut) {
    // libatspi's own time-outs are 0.8 s, and 15 s while an application is new.
    constexpr double kBound = 0.6;
    Point point = centre(rects.at("button"));
    auto found = elementAt(point);
    ASSERT_TRUE(found);
    ASSERT_EQ(kill(window_->pid(), SIGSTOP), 0);
    auto start = Clock::now();
    auto element = elementAt(point);
    double lookup = secondsSince(start);
    // As the scrollable-content test reads an element and the ones above it, several times.
    start = Clock::now();
    bool answered = false;
    for (int round = 0; round < 3; ++round) {
        answered |= found->role().has_value();
        answered |= found->parent() != nullptr;
        answered |= found->position().has_value();
    }
    double reads = secondsSince(start);
    ASSERT_EQ(kill(window_->pid(), SIGCONT), 0);
    EXPECT_EQ(element, nullptr);
    EXPECT_LT(lookup, kBound);
    EXPECT_FALSE(answered);
    EXPECT_LT(reads, kBound);
    EXPECT_TRUE(eventually([&] {
        auto again = elementAt(point);
        return again && again->role() == "AXButton";
    }));
}

// Without a session bus there is no accessibility bus: a lookup finds nothing, at once. The
// connection to the bus is the process's own, so this runs in a fresh process of its own, with
// a server of its own.
bool lookupWithoutBusFindsNothingAtOnce() {
    auto server = XServer::start({.windowManager = true});
    if (!server) return false;
    AccessibilityBus::useNoBus(*server);
    auto connection = X11Connection::open(server->display());
    if (!connection) return false;
    auto workspace = std::make_shared<X11WorkspaceFacility>(connection);
    // A window to point at, so that only the missing bus can make the lookup fail.
    AccessibleWindow window(*server, "/dev/null");
    Point point{400, 300};
    if (!eventually([&] { return workspace->windowAt(point).has_value(); })) return false;
    auto start = Clock::now();
    X11AccessibilityFacility facility(workspace);
    bool found = facility.elementAtPosition(point) != nullptr;
    return !found && secondsSince(start) < 1;
}

TEST(NoAccessibilityBusTest, LookupsFindNothingAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(lookupWithoutBusFindsNothingAtOnce() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivu::platform::linux
