#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mivu::test {

// A private X server for tests. The server picks a free display number itself (-displayfd), so
// test programs running in parallel never meet and the user's own display is never touched.
// Everything started here is stopped when the object goes; a test program that dies takes its
// servers and clients with it (they get SIGTERM when their parent goes).
class XServer {
  public:
    enum class Kind {
        Xvfb,       // one screen with one fixed RandR output and no EDID
        XorgDummy,  // Xorg with the dummy video driver: 16 RandR outputs, modes added with xrandr
    };
    struct Options {
        Kind kind = Kind::Xvfb;
        bool windowManager = false;  // openbox, started and waited for until it manages the screen
        int width = 1920;            // screen size of Xvfb (Xorg starts with its largest mode)
        int height = 1080;
        double deadline = 20;  // seconds for each step of the start-up
        // Xvfb only: the screen's pixels in a file that the test can read (-fbdir), cursor
        // included; what GetImage returns leaves the cursor out.
        bool framebufferFile = false;
        // XorgDummy only: the mode each named output prefers ("DUMMY1" -> "1920x1080"); the
        // other outputs prefer none.
        std::map<std::string, std::string> preferredModes = {};
    };
    // Screen 0's pixels as the server shows them, 0x00RRGGBB row by row.
    struct Framebuffer {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
        uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    };

    // Starts a server (and the window manager); null with the reason in `why` when that fails.
    static std::unique_ptr<XServer> start(const Options& options, std::string* why = nullptr);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name to connect to, ":N". Only clients with the server's cookie get in: the
    // client authority file holds it, and the clients started here get it too.
    const std::string& display() const { return display_; }
    // The authority file of this program's clients, with an entry for each of its servers, which
    // XAUTHORITY names from the first call (or server start) on; child processes forked after that
    // share it. Empty when it cannot be made.
    static std::string clientAuthority();
    Kind kind() const { return kind_; }

    // Runs a client program (looked up on PATH) with DISPLAY set to this server and waits for it;
    // a program still running after `deadline` seconds is killed. Returns its exit status, or -1
    // when it did not exit by itself.
    int run(const std::vector<std::string>& argv, double deadline = 20) const;
    // Like run(), but returns what the program wrote to standard output; `status` gets the exit
    // status when given.
    std::string output(const std::vector<std::string>& argv, int* status = nullptr,
                       double deadline = 20) const;
    // Starts a client program that runs until stopClient() or until the server stops.
    pid_t startClient(const std::vector<std::string>& argv);
    // Stops a client started here (SIGTERM, SIGKILL after a deadline) and waits for it.
    void stopClient(pid_t pid);

    // The pixels of screen 0 now; empty unless started with framebufferFile. The server updates
    // them as it draws: after a round trip they show every request before it.
    Framebuffer framebuffer() const;

    // What the server and window manager wrote to their logs, for failure messages.
    std::string log() const;

  private:
    XServer() = default;
    bool launch(const Options& options, std::string* why);
    bool launchWindowManager(const Options& options, std::string* why);
    std::vector<std::string> serverCommand(const Options& options) const;

    Kind kind_ = Kind::Xvfb;
    std::string directory_;  // private temporary directory: config, logs, window manager's HOME
    std::string display_;
    std::string authority_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::vector<pid_t> clients_;
};

}  // namespace mivu::test
