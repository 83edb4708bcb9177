#include "platform/linux/X11Workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/MenuBarStruts.h"
#include "platform/linux/X11TestClient.h"
#include "support/XServer.h"
#include "support/XServerSuite.h"

namespace mivu::platform::linux {
namespace {

using test::X11TestClient;
using test::XServer;

struct MenuBarCase {
    std::string name;
    Rect display;
    std::vector<TopStrut> struts;
    double height;
};

class MenuBarStrutsTest : public ::testing::TestWithParam<MenuBarCase> {};

TEST_P(MenuBarStrutsTest, HeightOfTheTopPanelsOverADisplay) {
    EXPECT_EQ(menuBarHeight(GetParam().display, GetParam().struts), GetParam().height);
}

constexpr double kEverywhere = std::numeric_limits<double>::max();
const Rect kLeft{{0, 0}, {1920, 1080}};
const Rect kRight{{1920, 0}, {1280, 1024}};
const Rect kRightLower{{1920, 200}, {1280, 1024}};

INSTANTIATE_TEST_SUITE_P(
    Table, MenuBarStrutsTest,
    ::testing::Values(
        MenuBarCase{"NoPanel", kLeft, {}, 0},
        MenuBarCase{"PanelOnThisDisplay", kLeft, {{30, 0, 1919}}, 30},
        MenuBarCase{"PanelOnTheOtherDisplay", kRight, {{30, 0, 1919}}, 0},
        MenuBarCase{"PanelOnTheRightDisplay", kRight, {{30, 1920, 3199}}, 30},
        MenuBarCase{"StrutsCountFromTheRootsTop", kRightLower, {{228, 1920, 3199}}, 28},
        MenuBarCase{"AStrutAboveADisplayReachesNotIntoIt", kRightLower, {{24, 0, kEverywhere}}, 0},
        MenuBarCase{"TheDeepestPanelCounts", kLeft, {{24, 0, 800}, {32, 900, 1919}}, 32},
        MenuBarCase{"NeverMoreThanTheDisplay", kLeft, {{5000, 0, 100}}, 1080}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(MenuBarStrutsTest, PartialStrutsBeforePlainOnes) {
    std::vector<uint32_t> partial = {0, 0, 30, 0, 0, 0, 0, 0, 100, 899, 0, 0};
    auto strut = topStrut(partial, {0, 0, 50, 0});
    ASSERT_TRUE(strut);
    EXPECT_EQ(strut->top, 30);
    EXPECT_EQ(strut->startX, 100);
    EXPECT_EQ(strut->endX, 899);
    partial[2] = 0;
    EXPECT_FALSE(topStrut(partial, {0, 0, 50, 0}));
    auto plain = topStrut({}, {0, 0, 50, 0});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->top, 50);
    EXPECT_TRUE(menuBarHeight(kRight, {*plain}) == 50);
    EXPECT_FALSE(topStrut({}, {10, 0, 0, 0}));
    EXPECT_FALSE(topStrut({1, 2, 3}, {}));
}

// Windows of real clients managed by openbox on Xvfb.
class OpenboxWorkspaceTest : public test::XServerSuite<OpenboxWorkspaceTest> {
  public:
    static XServer::Options serverOptions() { return {.windowManager = true}; }

  protected:
    void SetUp() override {
        ASSERT_TRUE(server_);
        connection = X11Connection::open(server_->display());
        ASSERT_TRUE(connection);
        workspace = std::make_unique<X11WorkspaceFacility>(connection);
        client = std::make_unique<X11TestClient>(server_->display());
        ASSERT_TRUE(client->ok());
    }

    // Polls until `condition` holds, for at most five seconds.
    static bool eventually(const std::function<bool()>& condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    xcb_window_t managedWindow(const std::string& instance, const std::string& className, int width,
                               int height) {
        xcb_window_t window = client->createWindow(50, 50, width, height, false);
        std::string wmClass = instance + '\0' + className + '\0';
        client->setProperty(window, "WM_CLASS", XCB_ATOM_STRING, 8, wmClass.data(),
                            static_cast<uint32_t>(wmClass.size()));
        return window;
    }
    std::vector<std::string> namesFrontToBack() {
        std::vector<std::string> names;
        for (const auto& window : workspace->onScreenWindows()) {
            names.push_back(window.ownerName.value_or("?"));
        }
        return names;
    }
    void clientMessage(xcb_window_t window, const std::string& type,
                       const std::vector<uint32_t>& data) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = client->atom(type);
        for (size_t i = 0; i < data.size() && i < 5; ++i) message.data.data32[i] = data[i];
        xcb_send_event(client->get(), 0, client->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        client->sync();
    }

    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11WorkspaceFacility> workspace;
    std::unique_ptr<X11TestClient> client;
};

TEST_F(OpenboxWorkspaceTest, TwoWindowsFrontToBackWithTheirOwnerAndTheFrontmostApplication) {
    xcb_window_t editor = managedWindow("editor", "Editor", 400, 300);
    xcb_window_t browser = managedWindow("browser", "Browser", 500, 400);
    ASSERT_TRUE(client->map(editor));
    ASSERT_TRUE(eventually([&] { return namesFrontToBack().size() == 1; }));
    client->map(browser);
    ASSERT_TRUE(eventually([&] {
        return namesFrontToBack() == std::vector<std::string>{"Browser", "Editor"};
    }));
    // The newest window gets the focus; the active window may pass through none on the way.
    EXPECT_TRUE(eventually([&] { return workspace->frontmostApplication() == getpid(); }));

    auto windows = workspace->onScreenWindows();
    for (const auto& window : windows) EXPECT_EQ(window.ownerPID, getpid());
    // The bounds take in openbox's frame: the title bar above the 400-pixel client.
    EXPECT_GE(windows[0].bounds.size.width, 500);
    EXPECT_GT(windows[0].bounds.size.height, 400);
    EXPECT_TRUE(eventually([&] { return workspace->bundleIdentifier(getpid()) == "Editor"; }));

    // Bringing the editor to the front reorders the list.
    clientMessage(editor, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    EXPECT_TRUE(eventually([&] {
        return namesFrontToBack() == std::vector<std::string>{"Editor", "Browser"};
    }));
    // A minimised window is not on screen.
    clientMessage(editor, "WM_CHANGE_STATE", {3 /* IconicState */});
    EXPECT_TRUE(
        eventually([&] { return namesFrontToBack() == std::vector<std::string>{"Browser"}; }));
    xcb_destroy_window(client->get(), editor);
    xcb_destroy_window(client->get(), browser);
    client->sync();
}

TEST_F(OpenboxWorkspaceTest, AnotherProcessIsFrontmostWithItsIdentifier) {
    pid_t message = server_->startClient({"xmessage", "-name", "notice", "Mivu"});
    ASSERT_TRUE(eventually([&] { return workspace->frontmostApplication() == message; }))
        << server_->log();
    EXPECT_TRUE(eventually([&] { return workspace->bundleIdentifier(message) == "Xmessage"; }));
    auto windows = workspace->onScreenWindows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows[0].ownerPID, message);
    EXPECT_EQ(windows[0].ownerName, "Xmessage");
    server_->stopClient(message);
    EXPECT_TRUE(eventually([&] { return workspace->bundleIdentifier(message) == std::nullopt; }));
}

TEST_F(OpenboxWorkspaceTest, APanelIsChromeAndItsTopStrutIsTheMenuBar) {
    xcb_window_t panel = managedWindow("panel", "Panel", 1920, 28);
    client->setCardinals(panel, "_NET_WM_WINDOW_TYPE", "ATOM",
                         {client->atom("_NET_WM_WINDOW_TYPE_DOCK")});
    client->setCardinals(panel, "_NET_WM_STRUT_PARTIAL", "CARDINAL",
                         {0, 0, 28, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
    client->map(panel);
    ASSERT_TRUE(eventually([&] { return !namesFrontToBack().empty(); }));
    EXPECT_EQ(namesFrontToBack(), (std::vector<std::string>{"Window Server"}));
    // The window manager may publish its client list a moment after the stacking list.
    EXPECT_TRUE(eventually([&] {
        return workspace->mainMenuBarHeight({{0, 0}, {1920, 1080}}) == 28;
    }));
    EXPECT_EQ(workspace->mainMenuBarHeight({{1920, 0}, {1920, 1080}}), 0);
    xcb_destroy_window(client->get(), panel);
    client->sync();
    EXPECT_TRUE(eventually([&] {
        return workspace->mainMenuBarHeight({{0, 0}, {1920, 1080}}) == 0;
    }));
}

}  // namespace
}  // namespace mivu::platform::linux
