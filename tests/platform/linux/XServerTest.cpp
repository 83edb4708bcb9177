#include "support/XServer.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace mivu::test {
namespace {

bool canConnect(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool connected = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return connected;
}

// Whether the server behind a connection goes away before the deadline. (Asking whether the
// display number still answers would race with other test programs, which may start a server
// on the number as soon as it is free.)
bool serverGoes(xcb_connection_t* connection, std::chrono::seconds deadline) {
    // xcb writes the request to a socket the server may already have closed; the broken pipe
    // is the answer we wait for, not a reason for the test program to die.
    signal(SIGPIPE, SIG_IGN);
    auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (xcb_connection_has_error(connection)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(XServerTest, XvfbRunsOnItsOwnDisplayUntilTheFixtureGoes) {
    std::string why;
    auto first = XServer::start({.width = 1280, .height = 800}, &why);
    ASSERT_TRUE(first) << why;
    auto second = XServer::start({}, &why);
    ASSERT_TRUE(second) << why;
    EXPECT_NE(first->display(), second->display());

    xcb_connection_t* connection = xcb_connect(first->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    EXPECT_EQ(screen->width_in_pixels, 1280);
    EXPECT_EQ(screen->height_in_pixels, 800);

    first.reset();
    EXPECT_TRUE(serverGoes(connection, std::chrono::seconds(0)));
    xcb_disconnect(connection);
    EXPECT_TRUE(canConnect(second->display()));
}

TEST(XServerTest, ServerDiesWithATestProgramThatDies) {
    // The child's server files its cookie where this process's clients look.
    ASSERT_FALSE(XServer::clientAuthority().empty());
    int pipeFds[2];
    int goFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(pipe(goFds), 0);
    pid_t child = fork();
    if (child == 0) {
        auto server = XServer::start({});
        std::string display = server ? server->display() : "";
        display += "\n";
        (void)!write(pipeFds[1], display.data(), display.size());
        char go;
        (void)!read(goFds[0], &go, 1);
        _exit(0);  // no destructors: as if the test program crashed
    }
    close(pipeFds[1]);
    close(goFds[0]);
    char buffer[32] = {};
    ssize_t count = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    std::string display(buffer, count > 0 ? static_cast<size_t>(count) - 1 : 0);
    ASSERT_FALSE(display.empty());
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    EXPECT_FALSE(xcb_connection_has_error(connection));
    (void)!write(goFds[1], "g", 1);
    close(goFds[1]);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(serverGoes(connection, std::chrono::seconds(5))) << display;
    xcb_disconnect(connection);
}

TEST(XServerTest, WindowManagerManagesTheScreen) {
    std::string why;
    auto server = XServer::start({.windowManager = true}, &why);
    ASSERT_TRUE(server) << why;
    std::string root = server->output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    EXPECT_NE(root.find("window id #"), std::string::npos) << root;
    EXPECT_NE(server->output({"xprop", "-root", "_NET_SUPPORTED"}).find("_NET_ACTIVE_WINDOW"),
              std::string::npos);
}

TEST(XServerTest, XorgDummyHasOutputsThatTakeAddedModes) {
    std::string why;
    auto server = XServer::start({.kind = XServer::Kind::XorgDummy}, &why);
    ASSERT_TRUE(server) << why;
    EXPECT_EQ(server->run({"xrandr", "--addmode", "DUMMY1", "1280x1024"}), 0) << server->log();
    EXPECT_EQ(server->run(
                  {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}),
              0);
    std::string monitors = server->output({"xrandr", "--listactivemonitors"});
    EXPECT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("DUMMY1"), std::string::npos) << monitors;
    std::string outputs = server->output({"xrandr"});
    EXPECT_NE(outputs.find("DUMMY15 disconnected"), std::string::npos) << outputs;
}

TEST(XServerTest, ClientProgramsRunAgainstTheServerAndStop) {
    std::string why;
    auto server = XServer::start({}, &why);
    ASSERT_TRUE(server) << why;
    int status = -1;
    std::string info = server->output({"xdpyinfo"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("name of display:    " + server->display()), std::string::npos) << info;
    EXPECT_NE(server->run({"sh", "-c", "exit 3"}), 0);
    EXPECT_EQ(server->run({"sleep", "30"}, 0.2), -1);
}

// Each server lets in only the clients that hold its own cookie: a program started by hand
// (no cookie) is refused, and so is one holding another test server's cookie.
class XServerAuthorityTest : public ::testing::TestWithParam<XServer::Kind> {};

TEST_P(XServerAuthorityTest, OnlyClientsWithTheServersCookieGetIn) {
    std::string why;
    auto server = XServer::start({.kind = GetParam()}, &why);
    ASSERT_TRUE(server) << why;
    auto other = XServer::start({}, &why);
    ASSERT_TRUE(other) << why;
    EXPECT_TRUE(canConnect(server->display()));
    EXPECT_EQ(server->run({"xdpyinfo"}), 0) << server->log();

    EXPECT_NE(server->run({"env", "XAUTHORITY=/dev/null", "xdpyinfo"}), 0);
    EXPECT_NE(server->run({"env", "-u", "XAUTHORITY", "HOME=/nonexistent", "xdpyinfo"}), 0);

    // The other server's cookie, filed under this server's display.
    std::string entry =
        other->output({"xauth", "-f", XServer::clientAuthority(), "list", other->display()});
    std::string otherCookie = entry.substr(entry.find_last_of(' ') + 1);
    while (!otherCookie.empty() && otherCookie.back() == '\n') otherCookie.pop_back();
    ASSERT_EQ(otherCookie.size(), 32u) << entry;
    std::string borrowed = XServer::clientAuthority() + ".borrowed";
    ASSERT_EQ(server->run({"xauth", "-f", borrowed, "add", server->display(), "MIT-MAGIC-COOKIE-1",
                           otherCookie}),
              0);
    EXPECT_NE(server->run({"env", "XAUTHORITY=" + borrowed, "xdpyinfo"}), 0);
    unlink(borrowed.c_str());
}

INSTANTIATE_TEST_SUITE_P(Servers, XServerAuthorityTest,
                         ::testing::Values(XServer::Kind::Xvfb, XServer::Kind::XorgDummy),
                         [](const auto& server) {
                             return server.param == XServer::Kind::Xvfb ? "Xvfb" : "XorgDummy";
                         });

}  // namespace
}  // namespace mivu::test
