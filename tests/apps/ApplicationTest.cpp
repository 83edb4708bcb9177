// The installed application on a private X server with a window manager and a system tray
// (trayer), in a temporary home: what a user sees and what it leaves on disk.

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AccessibilityBus.h"
#include "support/TemporaryHome.h"
#include "support/TestData.h"
#include "support/XServer.h"

namespace mivu::test {
namespace {

constexpr double kDeadline = 30;

// Polls `done` until it answers true or the deadline passes.
bool waitUntil(const std::function<bool()>& done, double seconds = kDeadline) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string runtime = home.path() + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        home.setVariable("XDG_RUNTIME_DIR", runtime);
        // No session bus: Qt shows the icon through XEmbed in trayer and starts no bus daemon.
        home.setVariable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        home.setVariable("WAYLAND_DISPLAY", std::nullopt);
        home.setVariable("XDG_SESSION_TYPE", std::nullopt);
        XServer::Options options;
        options.windowManager = true;
        std::string why;
        server = XServer::start(options, &why);
        ASSERT_TRUE(server) << why;
        if (!withTray()) return;
        server->startClient({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "24"});
        ASSERT_TRUE(waitUntil([&] { return tree().find("(\"panel\" \"trayer\")") != npos; }));
    }
    virtual bool withTray() const { return true; }

    void TearDown() override {
        stopApplications();
        server.reset();
    }
    void stopApplications() {
        for (pid_t pid : apps) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        apps.clear();
    }

    // Starts mivutouch with a simulated touchscreen that plays `recording` at once and quits an
    // hour later, unless told otherwise; standard output and error go to `output`.
    pid_t startApplication(const std::string& recording = "tap.txt",
                           const std::string& output = "/dev/null",
                           const std::vector<std::string>& options = {}) {
        std::string path = dataPath("recordings/" + recording);
        std::vector<std::string> argv = {MIVUTOUCH_PATH, "--simulate", path, "--start-after", "0",
                                         "--tail",       "3600"};
        argv.insert(argv.end(), options.begin(), options.end());
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", server->display().c_str(), 1);
            FILE* out = std::fopen(output.c_str(), "w");
            if (out) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            std::vector<char*> args;
            for (auto& argument : argv) args.push_back(argument.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        apps.push_back(pid);
        return pid;
    }

    // The exit status, or nullopt when the process did not end by itself within the deadline.
    std::optional<int> exitStatus(pid_t pid, double seconds = kDeadline) {
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!ended) return std::nullopt;
        std::erase(apps, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string log() const { return fileText(home.logPath()); }
    std::string settings() const {
        return fileText(home.path() + "/.config/MivuTouch/MivuTouch.ini");
    }
    std::string autostartEntry() const {
        return home.path() + "/.config/autostart/mivutouch.desktop";
    }
    std::string tree() const { return server->output({"xwininfo", "-root", "-tree"}); }
    bool touchscreenConnected() const {
        return log().find("Touchscreen connected with locationID: 0x01100000") != npos;
    }

    // A window's width, height and absolute position.
    struct Geometry {
        int width, height, x, y;
        bool contains(const Geometry& other) const {
            return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
                   other.y + other.height <= y + height;
        }
    };
    struct Window {
        std::string id;
        Geometry geometry;
    };
    static Geometry geometryOf(const std::smatch& match, size_t first) {
        return {std::stoi(match[first]), std::stoi(match[first + 1]), std::stoi(match[first + 2]),
                std::stoi(match[first + 3])};
    }
    // The tray icon's window, or the menu's when `popup`, as soon as it exists, mapped or not.
    std::optional<Window> window(bool popup) const {
        static const std::regex line(
            R"re((0x[0-9a-f]+) [^\n]*\("mivutouch" "MivuTouch"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
        std::string text = tree();
        for (std::sregex_iterator match(text.cbegin(), text.cend(), line), end; match != end;
             ++match) {
            Window found{(*match)[1], geometryOf(*match, 2)};
            bool isIcon = found.geometry.width <= 64 && found.geometry.height <= 64;
            if (isIcon != popup) return found;
        }
        return std::nullopt;
    }
    bool viewable(const Window& window) const {
        return server->output({"xwininfo", "-id", window.id}).find("Map State: IsViewable") != npos;
    }
    std::optional<Geometry> trayPanel() const {
        static const std::regex line(
            R"re(\("panel" "trayer"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
        std::string text = tree();
        std::smatch match;
        if (!std::regex_search(text, match, line)) return std::nullopt;
        return geometryOf(match, 1);
    }
    // Whether the icon takes a click: Qt keeps its window unmapped at the screen's corner until
    // trayer has embedded it, and trayer grows and moves its panel to make room for it after that.
    bool iconShows(const Window& icon) const {
        std::optional<Geometry> panel = trayPanel();
        return panel && panel->contains(icon.geometry) && viewable(icon);
    }

    // Opens the tray menu with a click on the icon and picks the item `downs` steps down with
    // the keyboard, as a user would.
    void chooseFromTrayMenu(int downs) {
        std::optional<Window> icon;
        ASSERT_TRUE(waitUntil([&] { return (icon = window(false)) && iconShows(*icon); }))
            << tree();
        // A click while the last menu is still closing would only close it.
        ASSERT_TRUE(waitUntil([&] { return !window(true).has_value(); })) << tree();
        const Geometry& at = icon->geometry;
        ASSERT_EQ(server->run({"xdotool", "mousemove", std::to_string(at.x + at.width / 2),
                               std::to_string(at.y + at.height / 2), "click", "1"}),
                  0);
        // Keys before the menu is mapped would go to no window.
        std::optional<Window> menu;
        ASSERT_TRUE(waitUntil([&] { return (menu = window(true)) && viewable(*menu); })) << tree();
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "50"};
        for (int i = 0; i < downs; ++i) keys.push_back("Down");
        keys.push_back("Return");
        ASSERT_EQ(server->run(keys), 0);
    }

    static constexpr size_t npos = std::string::npos;
    TemporaryHome home;
    std::unique_ptr<XServer> server;
    std::vector<pid_t> apps;
};

TEST_F(ApplicationTest, FirstLaunchSetsUpStartAtLoginOnceAndTerminationSavesTheMapping) {
    pid_t app = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();
    EXPECT_NE(log().find(" start v0.1.0, toegankelijkheid=true, invoermonitoring=ja, "), npos)
        << log();
    EXPECT_TRUE(fileExists(autostartEntry()));
    EXPECT_NE(settings().find("loginItemSetUp=true"), npos) << settings();
    ASSERT_TRUE(waitUntil([&] { return window(false).has_value(); })) << tree();

    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
    EXPECT_NE(settings().find("digitizerConfigs="), npos) << settings();

    // The user removed the entry; a later launch leaves that be, and SIGINT quits as well.
    std::remove(autostartEntry().c_str());
    std::string settingsBefore = settings();
    app = startApplication();
    ASSERT_TRUE(waitUntil([&] { return count(log(), " start v") == 2; })) << log();
    ASSERT_TRUE(waitUntil([&] { return count(log(), "Touchscreen connected") == 2; }));
    kill(app, SIGINT);
    EXPECT_EQ(exitStatus(app), 0);
    EXPECT_FALSE(fileExists(autostartEntry()));
}

// A tap on the touchscreen's own mouse interface, which exclusive access (on by default) seizes.
TEST_F(ApplicationTest, TracePointerLogsEveryStepOfTheMouseInterfacesGestures) {
    pid_t app = startApplication("mouse-interface-tap.txt", "/dev/null", {"--trace-pointer"});
    ASSERT_TRUE(waitUntil([&] { return log().find("(getikt)") != npos; })) << log();
    const std::string text = log();
    const size_t pressed = text.find(": idle -> pending (contact) bij {");
    ASSERT_NE(pressed, npos) << text;
    EXPECT_NE(text.find(": pending -> idle (getikt) bij {", pressed), npos) << text;
    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

// The recorded tap on the multi-touch path, played on the real desktop.
TEST_F(ApplicationTest, TraceGesturesLogsEveryStepOfTheTouchGestures) {
    pid_t app = startApplication("tap.txt", "/dev/null", {"--trace-gestures"});
    ASSERT_TRUE(waitUntil([&] { return log().find("(getikt)") != npos; })) << log();
    const std::string text = log();
    const size_t landed =
        text.find("gebaar 0x01100000 contact 1: idle -> touching (contact) bij {");
    ASSERT_NE(landed, npos) << text;
    EXPECT_NE(text.find(": resting -> idle (getikt) bij {", landed), npos) << text;
    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

TEST_F(ApplicationTest, StartAtLoginAndQuitFromTheTrayMenu) {
    pid_t app = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();
    ASSERT_TRUE(fileExists(autostartEntry()));

    // "Touch aan", "Instellingen…", "Start bij inloggen": the third item.
    chooseFromTrayMenu(3);
    EXPECT_TRUE(waitUntil([&] { return !fileExists(autostartEntry()); }));
    chooseFromTrayMenu(3);
    EXPECT_TRUE(waitUntil([&] { return fileExists(autostartEntry()); }));

    // "Stop Mivu Touch", the fifth item (separators are skipped).
    chooseFromTrayMenu(5);
    EXPECT_EQ(exitStatus(app), 0);
    EXPECT_NE(settings().find("digitizerConfigs="), npos) << settings();
}

TEST_F(ApplicationTest, ASecondStartLeavesTheRunningOneAloneAndEnds) {
    pid_t first = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();

    std::string output = home.path() + "/second.out";
    pid_t second = startApplication("tap.txt", output);
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_NE(fileText(output).find("already running"), npos) << fileText(output);
    EXPECT_EQ(kill(first, 0), 0) << "the first instance still runs";
    EXPECT_EQ(count(log(), " start v"), 1u) << log();
    EXPECT_EQ(count(log(), "Touchscreen connected"), 1u) << "one reader of the touchscreen";

    kill(first, SIGTERM);
    EXPECT_EQ(exitStatus(first), 0);
}

// Two sessions of one user share the home but not the runtime directory: a start in the second
// ends, saying why, and leaves the first one's touchscreen and display mappings alone.
TEST_F(ApplicationTest, AStartInAnotherSessionOfTheSameHomeEnds) {
    pid_t first = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();

    std::string otherRuntime = home.path() + "/run-other";
    ASSERT_EQ(mkdir(otherRuntime.c_str(), 0700), 0);
    home.setVariable("XDG_RUNTIME_DIR", otherRuntime);
    std::string output = home.path() + "/second.out";
    pid_t second = startApplication("tap.txt", output);
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_NE(fileText(output).find("already running in another session"), npos)
        << fileText(output);
    EXPECT_EQ(kill(first, 0), 0) << "the first instance still runs";
    EXPECT_EQ(count(log(), " start v"), 1u) << log();

    // Once the first has quit, the other session's start runs.
    kill(first, SIGTERM);
    EXPECT_EQ(exitStatus(first), 0);
    pid_t third = startApplication();
    EXPECT_TRUE(waitUntil([&] { return count(log(), " start v") == 2; })) << log();
    kill(third, SIGTERM);
    EXPECT_EQ(exitStatus(third), 0);
}

// The installed application with exclusive access on (the default): its event filter starts on
// the X server, and the touchscreen's own mouse interface, beside its digitizer interface, is
// seized and translated.
TEST_F(ApplicationTest, SeizesTheTouchscreensOwnMouseInterfaceBehindItsEventFilter) {
    pid_t app = startApplication("mouse-interface-tap.txt");
    const std::string seized = " muisdeel van touchscreen overgenomen (LocationID ";
    ASSERT_TRUE(waitUntil([&] { return log().find(seized) != npos; })) << log();
    std::string text = log();
    EXPECT_LT(text.find(" filter: actief\n"), text.find(seized)) << text;
    EXPECT_NE(text.find(" muisdeel elementen: x=32767 y=32767 knop=true\n"), npos) << text;
    EXPECT_EQ(count(text, " muisdeel overnemen MISLUKT"), 0u) << text;
    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

class ApplicationWithoutTrayTest : public ApplicationTest {
  protected:
    bool withTray() const override { return false; }
};

TEST_F(ApplicationWithoutTrayTest, SaysSoInTheLogAndRunsOn) {
    pid_t app = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();
    EXPECT_NE(log().find(" geen systeemvak: "), npos) << log();
    EXPECT_EQ(kill(app, 0), 0);
    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

// The settings window reached as assistive technology reaches it, through the accessibility
// bus: without a tray it opens at the launch, and its switches are found by their names.
class ApplicationSettingsWindowTest : public ApplicationTest {
  protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        bus = AccessibilityBus::start(*server, &why);
        ASSERT_TRUE(bus) << why;
        home.setVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        atspi_init();
    }
    // The bus's processes are the server's clients: they stop before the server goes.
    void TearDown() override {
        if (bus) atspi_exit();
        stopApplications();
        bus.reset();
        ApplicationTest::TearDown();
    }
    bool withTray() const override { return false; }

    // The switch named `name` in the window of process `pid`, as soon as it is there; null at
    // the deadline. The caller unrefs it.
    AtspiAccessible* switchOf(pid_t pid, const std::string& name) {
        AtspiAccessible* found = nullptr;
        waitUntil([&] {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            for (gint i = 0, n = atspi_accessible_get_child_count(desktop, nullptr);
                 i < n && !found; ++i) {
                AtspiAccessible* application =
                    atspi_accessible_get_child_at_index(desktop, i, nullptr);
                if (!application) continue;
                if (atspi_accessible_get_process_id(application, nullptr) ==
                    static_cast<guint>(pid)) {
                    atspi_accessible_clear_cache(application);
                    found = descendant(application, ATSPI_ROLE_CHECK_BOX, name, 0);
                }
                g_object_unref(application);
            }
            g_object_unref(desktop);
            return found != nullptr;
        });
        return found;
    }
    static AtspiAccessible* descendant(AtspiAccessible* root, AtspiRole role,
                                       const std::string& name, int depth) {
        if (depth > 40) return nullptr;
        gchar* ownName = atspi_accessible_get_name(root, nullptr);
        bool matches =
            atspi_accessible_get_role(root, nullptr) == role && ownName && name == ownName;
        g_free(ownName);
        if (matches) return static_cast<AtspiAccessible*>(g_object_ref(root));
        AtspiAccessible* found = nullptr;
        for (gint i = 0, n = atspi_accessible_get_child_count(root, nullptr); i < n && !found;
             ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(root, i, nullptr);
            if (!child) continue;
            found = descendant(child, role, name, depth + 1);
            g_object_unref(child);
        }
        return found;
    }
    static std::optional<bool> isChecked(AtspiAccessible* element) {
        atspi_accessible_clear_cache(element);
        AtspiStateSet* states = atspi_accessible_get_state_set(element);
        if (!states) return std::nullopt;
        bool checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        g_object_unref(states);
        return checked;
    }
    static bool press(AtspiAccessible* element) {
        AtspiAction* action = atspi_accessible_get_action_iface(element);
        if (!action) return false;
        bool done = atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }

    std::unique_ptr<AccessibilityBus> bus;
};

// A logout sends SIGTERM while the settings window may still be open: the switch the user
// changed in it is in the settings file all the same.
TEST_F(ApplicationSettingsWindowTest, ASettingChangedWithTheWindowOpenIsStoredAtSigterm) {
    pid_t app = startApplication();
    ASSERT_TRUE(waitUntil([&] { return touchscreenConnected(); })) << log();
    AtspiAccessible* magnification = switchOf(app, "Magnification");
    ASSERT_NE(magnification, nullptr) << "no Magnification switch in the settings window";
    ASSERT_EQ(isChecked(magnification), true) << "switched on by default";
    ASSERT_TRUE(press(magnification));
    EXPECT_TRUE(waitUntil([&] { return isChecked(magnification) == false; }));
    g_object_unref(magnification);

    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
    EXPECT_NE(settings().find("isMagnificationEnabled=false"), npos) << settings();

    // The next launch shows it switched off.
    app = startApplication();
    magnification = switchOf(app, "Magnification");
    ASSERT_NE(magnification, nullptr);
    EXPECT_TRUE(waitUntil([&] { return isChecked(magnification) == false; }));
    g_object_unref(magnification);
    kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

}  // namespace
}  // namespace mivu::test
