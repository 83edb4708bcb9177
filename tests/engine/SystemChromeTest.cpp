#include <gtest/gtest.h>
#include <ostream>

#include "engine/EngineFixture.h"
#include "platform/Events.h"
#include "platform/sim/SimWorkspace.h"

namespace mivu::test {
namespace {

using platform::Point;
using platform::Rect;
using platform::WindowInfo;

constexpr platform::ProcessID kFrontmost = 100;
constexpr platform::ProcessID kBackground = 200;
constexpr platform::ProcessID kDock = 300;

const WindowInfo kFrontWindow{kFrontmost, "Editor", {{0, 0}, {800, 600}}};
const WindowInfo kBackgroundWindow{kBackground, "Browser", {{100, 100}, {1000, 700}}};
const WindowInfo kDockWindow{kDock, "Dock", {{0, 640}, {1920, 80}}};
const WindowInfo kWindowServer{400, "Window Server", {{0, 0}, {1920, 1080}}};

class SystemChromeTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        workspace = simPlatform->workspace;
        workspace->frontmost = kFrontmost;
        workspace->bundleIdentifiers = {{kFrontmost, "com.example.editor"},
                                        {kBackground, "com.example.browser"},
                                        {kDock, "com.apple.dock"}};
        workspace->menuBarHeight = 24;
    }
    std::shared_ptr<platform::sim::SimWorkspaceFacility> workspace;
};

struct WindowCase {
    const char* name;
    std::vector<WindowInfo> frontToBack;
    Point point;
    bool outside;
    friend void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }
};

class BackgroundWindowTest : public SystemChromeTest,
                             public ::testing::WithParamInterface<WindowCase> {};

TEST_P(BackgroundWindowTest, DecidesWhetherATouchBringsAWindowToFront) {
    workspace->windows = GetParam().frontToBack;
    EXPECT_EQ(engine->isLocationOutsideFrontmostWindow(GetParam().point, kLocation),
              GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BackgroundWindowTest,
    ::testing::Values(
        WindowCase{
            "OnTheFrontmostApplication", {kFrontWindow, kBackgroundWindow}, {400, 300}, false},
        WindowCase{
            "ContentOfABackgroundWindow", {kFrontWindow, kBackgroundWindow}, {900, 160}, true},
        WindowCase{
            "TitleBandOfABackgroundWindow", {kFrontWindow, kBackgroundWindow}, {900, 130}, false},
        WindowCase{"ExactlyAtTheBandEdge", {kFrontWindow, kBackgroundWindow}, {900, 144}, false},
        WindowCase{"WindowInFrontOfTheFrontmostApplication",
                   {kBackgroundWindow, kFrontWindow},
                   {900, 160},
                   false},
        WindowCase{"DockIsLookedThrough",
                   {kDockWindow, kFrontWindow, kBackgroundWindow},
                   {900, 660},
                   true},
        WindowCase{"WindowServerIsLookedThrough",
                   {kWindowServer, kFrontWindow, kBackgroundWindow},
                   {900, 660},
                   true},
        WindowCase{"DesktopWithoutWindows", {kFrontWindow}, {1500, 900}, false},
        WindowCase{"MenuBar", {kFrontWindow, kBackgroundWindow}, {900, 10}, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A background window that reaches above the top of the display lies under the menu bar.
TEST_F(SystemChromeTest, ATapOnTheMenuBarOverABackgroundWindowDoesNotClickIt) {
    const WindowInfo tallBackground{kBackground, "Browser", {{100, -100}, {1000, 800}}};
    workspace->windows = {kFrontWindow, tallBackground};
    delegate->actions = {{PXMGestureTouchDown, PXMCursorActionMoveAndBringToFront}};
    frame({{1, 900.0 / 1920, 10.0 / 1080}});
    frame({{1, 900.0 / 1920, 10.0 / 1080, false}});
    EXPECT_EQ(postedTypes(), (std::vector<uint32_t>{platform::kCGEventMouseMoved}));
    // Below the menu bar the same window is clicked to the front.
    frame({{2, 900.0 / 1920, 60.0 / 1080}});
    EXPECT_EQ(postedTypes().back(), platform::kCGEventLeftMouseUp);
}

TEST_F(SystemChromeTest, ChromeIsKnownByOwnerNameOrBundle) {
    EXPECT_TRUE(engine->isSystemChromeOwner(1, std::string("WindowServer")));
    EXPECT_TRUE(engine->isSystemChromeOwner(kDock, std::nullopt));
    EXPECT_FALSE(engine->isSystemChromeOwner(kBackground, std::string("Dock")));
    workspace->bundleIdentifiers[7] = "com.apple.notificationcenterui";
    EXPECT_TRUE(engine->isSystemChromeOwner(7, std::nullopt));
}

TEST_F(SystemChromeTest, MenuBarSpansTheTopOfTheMappedDisplay) {
    delegate->screen->frame = {{1920, -200}, {1280, 1024}};
    EXPECT_TRUE(engine->isPointInMenuBar({1920, 200}, kLocation));
    EXPECT_TRUE(engine->isPointInMenuBar({3199, 223}, kLocation));
    EXPECT_FALSE(engine->isPointInMenuBar({3199, 224}, kLocation));
    EXPECT_FALSE(engine->isPointInMenuBar({100, 0}, kLocation));
    // The height is the mapped display's: the window system is asked for that display's bar.
    ASSERT_FALSE(workspace->menuBarDisplays.empty());
    EXPECT_EQ(workspace->menuBarDisplays.back(), (Rect{{1920, 200}, {1280, 1024}}));
    workspace->menuBarHeight.reset();
    EXPECT_FALSE(engine->isPointInMenuBar({1920, 200}, kLocation));
}

TEST_F(SystemChromeTest, EdgeDeadZoneClampsBeforeConvertingToAbsolute) {
    delegate->screen->frame = {{0, 0}, {1000, 500}};
    engine->edgeDeadZone = 10;
    auto corner = engine->clampScreenPointRelativeToAbsolute({0, 1}, kLocation);
    EXPECT_DOUBLE_EQ(corner.x, 10);
    EXPECT_DOUBLE_EQ(corner.y, 490);
    auto inside = engine->clampScreenPointRelativeToAbsolute({0.5, 0.5}, kLocation);
    EXPECT_EQ(inside, (Point{500, 250}));
}

TEST_F(SystemChromeTest, WithoutADisplayPointsAreZeroBased) {
    delegate->screen = nullptr;
    EXPECT_EQ(engine->clampScreenPointRelativeToAbsolute({0.5, 0.5}, kLocation), (Point{0, 0}));
    EXPECT_FALSE(engine->isPointInMenuBar({0, 0}, kLocation));
}

}  // namespace
}  // namespace mivu::test
