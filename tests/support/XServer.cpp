#include "support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace mivu::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollStep = std::chrono::milliseconds(5);
constexpr double kStopDeadline = 5;  // seconds a process gets to exit after SIGTERM

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Xorg's configuration for the dummy driver: no input hot-plug (only the core and XTest
// devices), no VT switching, and room for several outputs side by side.
constexpr const char* kDummyConfig = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
@OUTPUT_MONITORS@EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 8192 4096
    EndSubSection
EndSection
)";

// The dummy configuration with a monitor of its own for each output that prefers a mode: Xorg
// marks that mode preferred in the output's mode list, as a real monitor's EDID makes it do.
std::string dummyConfig(const XServer::Options& options) {
    std::string outputMonitors;
    std::string monitors;
    for (const auto& [output, mode] : options.preferredModes) {
        outputMonitors += "    Option \"Monitor-" + output + "\" \"monitor-" + output + "\"\n";
        monitors += "Section \"Monitor\"\n    Identifier \"monitor-" + output +
                    "\"\n    HorizSync 5.0 - 1000.0\n    VertRefresh 5.0 - 200.0\n" +
                    "    Option \"PreferredMode\" \"" + mode + "\"\nEndSection\n";
    }
    std::string config = kDummyConfig;
    config.replace(config.find("@OUTPUT_MONITORS@"), std::strlen("@OUTPUT_MONITORS@"),
                   outputMonitors);
    return config + monitors;
}

// One child process's start: everything is prepared before fork(), since only async-signal-safe
// calls may run between fork() and exec().
struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=VALUE, replacing or adding to ours
    int outputFd = -1;                     // standard output and error go here
    int stdoutFd = -1;                     // standard output only, overriding outputFd
    int keepFd = -1;                       // inherited across exec (the -displayfd pipe)
};

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : changes) replaced |= change.rfind(name + "=", 0) == 0;
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(Launch launch) {
    auto environment = mergedEnvironment(launch.environment);
    auto argv = pointers(launch.argv);
    auto envp = pointers(environment);
    const pid_t parent = getpid();
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid != 0) {
        close(devNull);
        return pid;
    }
    // The child: die with the test program, so no server outlives a crashed test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    dup2(devNull, STDIN_FILENO);
    if (launch.outputFd >= 0) {
        dup2(launch.outputFd, STDOUT_FILENO);
        dup2(launch.outputFd, STDERR_FILENO);
    }
    if (launch.stdoutFd >= 0) dup2(launch.stdoutFd, STDOUT_FILENO);
    if (launch.keepFd >= 0) fcntl(launch.keepFd, F_SETFD, 0);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits until the process exits or the deadline passes. Returns its exit status, -1 when it did
// not exit normally, -2 when it is still running.
int waitUntil(pid_t pid, Clock::time_point deadline) {
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(kPollStep);
    }
}

void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitUntil(pid, deadlineAfter(kStopDeadline)) != -2) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool isRunning(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int openLog(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void setReason(std::string* why, const std::string& reason) {
    if (why) *why = reason;
}

// Reads the display number the server writes to the -displayfd pipe once it accepts clients.
std::optional<std::string> readDisplayNumber(int fd, pid_t server, Clock::time_point deadline) {
    std::string text;
    while (Clock::now() < deadline && isRunning(server)) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) continue;
        char buffer[32];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
        if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
    }
    return std::nullopt;
}

// Whether a window manager announces itself on the root window (EWMH's supporting-WM check).
bool hasWindowManager(xcb_connection_t* connection) {
    static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
    auto atomReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (!atomReply) return false;
    xcb_atom_t atom = atomReply->atom;
    free(atomReply);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    bool present = reply && xcb_get_property_value_length(reply) == 4;
    free(reply);
    return present;
}

// Whether the window manager maps a new window: maps a small probe window, which only the window
// manager does once it handles map requests, and waits up to `wait` for that.
bool probeMapped(xcb_connection_t* connection, std::chrono::milliseconds wait) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t probe = xcb_generate_id(connection);
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(connection, probe);
    xcb_flush(connection);
    bool mapped = false;
    auto end = Clock::now() + wait;
    while (!mapped && Clock::now() < end && !xcb_connection_has_error(connection)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            mapped |= (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            free(event);
        }
        pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (!mapped) poll(&ready, 1, 10);
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return mapped;
}

// Openbox announces itself on the root window before it handles map requests, and a window
// whose request comes in between is never mapped: probe until a window is.
bool managesWindows(xcb_connection_t* connection, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (probeMapped(connection, std::chrono::milliseconds(250))) return true;
    }
    return false;
}

// A fresh MIT-MAGIC-COOKIE-1 for one server: 16 random bytes in hexadecimal.
std::string newCookie() {
    std::random_device random;
    std::string hex;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(random() & 0xFF));
        hex += digits;
    }
    return hex;
}

// Runs xauth on an authority file and waits for it.
bool runXauth(const std::string& file, const std::vector<std::string>& arguments,
              const std::string& logPath) {
    Launch launch;
    launch.argv = {"xauth", "-q", "-f", file};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.outputFd = openLog(logPath);
    pid_t pid = spawn(launch);
    close(launch.outputFd);
    int status = waitUntil(pid, deadlineAfter(kStopDeadline));
    if (status == -2) stopProcess(pid);
    return status == 0;
}

// The authority file of this test program's clients: one entry, with its own cookie, for each
// server it runs. XAUTHORITY names it for the whole process, so that the backend's connections,
// Qt and every child process reach the test servers, and nothing else on the machine does.
class ClientAuthority {
  public:
    static ClientAuthority& instance() {
        static ClientAuthority authority;
        return authority;
    }
    // The file, made (and XAUTHORITY set) on first use; empty when it cannot be made.
    std::string path() {
        std::lock_guard lock(mutex_);
        if (path_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "mivu-xauth-XXXXXX").string();
            if (!mkdtemp(pattern.data())) return {};
            directory_ = pattern;
            path_ = directory_ + "/Xauthority";
            setenv("XAUTHORITY", path_.c_str(), 1);
        }
        return path_;
    }
    ~ClientAuthority() {
        if (directory_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

  private:
    std::mutex mutex_;
    std::string directory_;
    std::string path_;
};

}  // namespace

std::string XServer::clientAuthority() {
    return ClientAuthority::instance().path();
}

std::unique_ptr<XServer> XServer::start(const Options& options, std::string* why) {
    std::unique_ptr<XServer> server(new XServer());
    if (!server->launch(options, why)) return nullptr;
    if (options.windowManager && !server->launchWindowManager(options, why)) return nullptr;
    return server;
}

std::vector<std::string> XServer::serverCommand(const Options& options) const {
    if (options.kind == Kind::Xvfb) {
        std::vector<std::string> command = {
            "Xvfb",
            "-screen",
            "0",
            std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
            "-auth",
            directory_ + "/server.auth",
            "-nolisten",
            "tcp",
            "-noreset"};
        if (options.framebufferFile) command.insert(command.end(), {"-fbdir", directory_});
        return command;
    }
    return {"Xorg",
            "-config",
            directory_ + "/xorg.conf",
            "-configdir",
            directory_ + "/xorg.conf.d",
            "-logfile",
            directory_ + "/Xorg.log",
            "-auth",
            directory_ + "/server.auth",
            "-nolisten",
            "tcp",
            "-noreset",
            "-novtswitch",
            "-keeptty"};
}

bool XServer::launch(const Options& options, std::string* why) {
    kind_ = options.kind;
    std::string pattern = (std::filesystem::temp_directory_path() / "mivu-xserver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        setReason(why, "cannot create a temporary directory");
        return false;
    }
    directory_ = pattern;
    if (kind_ == Kind::XorgDummy) {
        std::ofstream(directory_ + "/xorg.conf") << dummyConfig(options);
        std::filesystem::create_directory(directory_ + "/xorg.conf.d");
    }
    // The server admits only clients with its cookie. It reads every entry of its -auth file
    // whatever display the entry names, and its display number is known only once it runs.
    const std::string cookie = newCookie();
    authority_ = clientAuthority();
    if (authority_.empty() ||
        !runXauth(directory_ + "/server.auth", {"add", ":0", "MIT-MAGIC-COOKIE-1", cookie},
                  directory_ + "/server.log")) {
        setReason(why, "cannot make the authority files with xauth:\n" + log());
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        setReason(why, "cannot create the -displayfd pipe");
        return false;
    }
    Launch launch;
    launch.argv = serverCommand(options);
    launch.argv.insert(launch.argv.begin() + 1, {"-displayfd", std::to_string(pipeFds[1])});
    launch.outputFd = openLog(directory_ + "/server.log");
    launch.keepFd = pipeFds[1];
    server_ = spawn(launch);
    close(pipeFds[1]);
    close(launch.outputFd);
    auto number = readDisplayNumber(pipeFds[0], server_, deadlineAfter(options.deadline));
    close(pipeFds[0]);
    if (!number) {
        setReason(why, launch.argv[0] + " did not become ready:\n" + log());
        return false;
    }
    display_ = ":" + *number;
    if (!runXauth(authority_, {"add", display_, "MIT-MAGIC-COOKIE-1", cookie},
                  directory_ + "/server.log")) {
        setReason(why,
                  "cannot add the cookie of " + display_ + " to " + authority_ + ":\n" + log());
        return false;
    }
    return true;
}

bool XServer::launchWindowManager(const Options& options, std::string* why) {
    Launch launch;
    launch.argv = {"openbox", "--sm-disable"};
    // Openbox keeps its configuration, cache and session files under these; the user's stay
    // untouched.
    launch.environment = {"DISPLAY=" + display_,
                          "XAUTHORITY=" + authority_,
                          "HOME=" + directory_,
                          "XDG_CONFIG_HOME=" + directory_ + "/config",
                          "XDG_CACHE_HOME=" + directory_ + "/cache",
                          "XDG_DATA_HOME=" + directory_ + "/data"};
    launch.outputFd = openLog(directory_ + "/wm.log");
    windowManager_ = spawn(launch);
    close(launch.outputFd);

    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    bool ready = false;
    auto deadline = deadlineAfter(options.deadline);
    while (!xcb_connection_has_error(connection) && Clock::now() < deadline &&
           isRunning(windowManager_)) {
        if (hasWindowManager(connection)) break;
        std::this_thread::sleep_for(kPollStep);
    }
    ready = hasWindowManager(connection) && managesWindows(connection, deadline);
    xcb_disconnect(connection);
    if (!ready) setReason(why, "openbox did not start:\n" + log());
    return ready;
}

// Xvfb's -fbdir file is an XWD image: a header of big-endian 32-bit fields (its own size first),
// the colour map, then the pixels.
XServer::Framebuffer XServer::framebuffer() const {
    constexpr size_t kHeaderFields = 25;
    constexpr size_t kColourSize = 12;
    enum Field {
        HeaderSize = 0,
        Width = 4,
        Height = 5,
        ByteOrder = 7,
        BitsPerPixel = 11,
        BytesPerLine = 12,
        ColourCount = 19
    };
    Framebuffer image;
    if (kind_ != Kind::Xvfb) return image;
    std::ifstream file(directory_ + "/Xvfb_screen0", std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(file ? static_cast<size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return image;
    if (bytes.size() < kHeaderFields * 4) return image;
    auto field = [&](size_t index) {
        const uint8_t* at = &bytes[index * 4];
        return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
    };
    if (field(BitsPerPixel) != 32) return image;
    const bool leastSignificantFirst = field(ByteOrder) == 0;
    size_t start = field(HeaderSize) + size_t{field(ColourCount)} * kColourSize;
    size_t width = field(Width), height = field(Height), stride = field(BytesPerLine);
    if (stride < width * 4 || start + stride * height > bytes.size()) return image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.reserve(width * height);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* pixel = &bytes[start + y * stride + x * 4];
            uint32_t value = leastSignificantFirst
                                 ? uint32_t{pixel[3]} << 24 | uint32_t{pixel[2]} << 16 |
                                       uint32_t{pixel[1]} << 8 | pixel[0]
                                 : uint32_t{pixel[0]} << 24 | uint32_t{pixel[1]} << 16 |
                                       uint32_t{pixel[2]} << 8 | pixel[3];
            image.pixels.push_back(value & 0x00FFFFFF);
        }
    }
    return image;
}

XServer::~XServer() {
    for (pid_t client : clients_) stopProcess(client);
    stopProcess(windowManager_);
    stopProcess(server_);
    if (!display_.empty()) runXauth(authority_, {"remove", display_}, "/dev/null");
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

int XServer::run(const std::vector<std::string>& argv, double deadline) const {
    int status = -1;
    output(argv, &status, deadline);
    return status;
}

std::string XServer::output(const std::vector<std::string>& argv, int* status,
                            double deadline) const {
    std::string path = directory_ + "/client-output";
    std::filesystem::remove(path);
    Launch launch;
    launch.argv = argv;
    launch.environment = {"DISPLAY=" + display_, "XAUTHORITY=" + authority_};
    launch.outputFd = openLog(directory_ + "/clients.log");
    launch.stdoutFd = openLog(path);
    pid_t pid = spawn(launch);
    close(launch.outputFd);
    close(launch.stdoutFd);
    int result = waitUntil(pid, deadlineAfter(deadline));
    if (result == -2) {
        stopProcess(pid);
        result = -1;
    }
    if (status) *status = result;
    return readAll(path);
}

pid_t XServer::startClient(const std::vector<std::string>& argv) {
    Launch launch;
    launch.argv = argv;
    launch.environment = {"DISPLAY=" + display_, "XAUTHORITY=" + authority_};
    launch.outputFd = openLog(directory_ + "/clients.log");
    pid_t pid = spawn(launch);
    close(launch.outputFd);
    clients_.push_back(pid);
    return pid;
}

void XServer::stopClient(pid_t pid) {
    std::erase(clients_, pid);
    stopProcess(pid);
}

std::string XServer::log() const {
    std::string text = readAll(directory_ + "/server.log");
    if (kind_ == Kind::XorgDummy) text += readAll(directory_ + "/Xorg.log");
    return text + readAll(directory_ + "/wm.log") + readAll(directory_ + "/clients.log");
}

}  // namespace mivu::test
