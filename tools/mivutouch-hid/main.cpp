// mivutouch-hid: inspects HID report descriptors and hid-recorder recordings.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Decode.h"
#include "Describe.h"
#include "InputFiles.h"
#ifdef MIVU_HID_WITH_LINUX
#include <signal.h>
#include <unistd.h>

#include "LinuxCommands.h"
#endif

namespace {

using mivu::hidtool::loadElementTree;
using mivu::hidtool::loadRecording;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kHelp = R"(Usage: mivutouch-hid COMMAND [OPTIONS] [FILE]

Inspects HID report descriptors and hid-recorder recordings.

Commands:
  describe FILE            print the element tree of a report descriptor, one element a line,
                           children indented below their collection: cookie, element type (name
                           and number), collection type, usage page:usage in hex, report ID,
                           report size and count, logical range, bit offset; then each report
                           with its length in bytes
  describe --summary FILE  print the touchscreen summary lines touch_screen_collections,
                           contact_collections, contact_count, device_mode_features and
                           mouse_collections
  decode FILE              print each input report of a recording in time order, one line a
                           report: device index, time, report ID, then COOKIE/PAGE:USAGE=VALUE
                           for each element (constant fields left out); a report that does not
                           decode gets a line saying why
  list                     every HID device of this machine: hidraw node, bus:vendor:product,
                           name, LocationID, physical path, the figures of describe --summary,
                           and whether it is a touchscreen this system drives (if not, why not)
  record [NODE...]         write what the touchscreens send, in the hid-recorder format (every
                           interface of the device, with its P: line), until interrupted; without
                           NODE every touchscreen present, else the devices of the hidraw nodes
                           named (/dev/hidrawN); the file replays with mivutouch-replay
  --help                   print this help

For describe, FILE is a hex text file with an "rdesc:" line (as in tests/data/hid), plain hex
bytes, a raw binary descriptor, or a hid-recorder recording (its first device's descriptor).
For decode, FILE is a hid-recorder recording.

Exit status: 0 on success; 1 when a file cannot be read or is malformed, or when any report of a
decoded recording does not decode (every report is still printed), and for list and record
without HID devices or without access to a touchscreen; 2 on wrong arguments.
Errors are one line on standard error.
)";

int fail(std::string message) {
    for (auto& c : message) c = c == '\n' ? ' ' : c;
    std::cerr << "mivutouch-hid: " << message << '\n';
    return kFailure;
}

int usageError(const std::string& message) {
    std::cerr << "mivutouch-hid: " << message << " (see mivutouch-hid --help)\n";
    return kUsageError;
}

struct Arguments {
    std::vector<std::string> options;
    std::vector<std::string> files;
};

Arguments split(const std::vector<std::string>& args) {
    Arguments split;
    for (const auto& arg : args) {
        (arg.starts_with("-") && arg.size() > 1 ? split.options : split.files).push_back(arg);
    }
    return split;
}

int describe(const std::vector<std::string>& args) {
    auto [options, files] = split(args);
    bool summary = options.size() == 1 && options[0] == "--summary";
    if (!options.empty() && !summary) return usageError("describe: unknown option " + options[0]);
    if (files.size() != 1) return usageError("describe takes one FILE");
    auto tree = loadElementTree(files[0]);
    if (!tree) return fail(tree.error());
    if (summary) {
        mivu::hidtool::printSummary(*tree, std::cout);
    } else {
        mivu::hidtool::printElementTree(*tree, std::cout);
    }
    return kSuccess;
}

size_t reportCount(const mivu::platform::hid::Recording& recording) {
    size_t count = 0;
    for (const auto& device : recording.devices) count += device.reports.size();
    return count;
}

int decode(const std::vector<std::string>& args) {
    auto [options, files] = split(args);
    if (!options.empty()) return usageError("decode: unknown option " + options[0]);
    if (files.size() != 1) return usageError("decode takes one FILE");
    auto recording = loadRecording(files[0]);
    if (!recording) return fail(recording.error());
    auto failed = mivu::hidtool::printDecodedRecording(*recording, files[0], std::cout);
    if (!failed) return fail(failed.error());
    std::cout.flush();
    if (*failed == 0) return kSuccess;
    return fail(files[0] + ": " + std::to_string(*failed) + " of " +
                std::to_string(reportCount(*recording)) + " reports did not decode");
}

#ifdef MIVU_HID_WITH_LINUX
int list(const std::vector<std::string>& args) {
    if (!args.empty()) return usageError("list takes no arguments");
    return mivu::hidtool::listDevices(mivu::platform::linux::listHidrawNodes(), std::cout,
                                      std::cerr);
}

int interruptPipe[2] = {-1, -1};

void interrupted(int) {
    char byte = 0;
    [[maybe_unused]] auto written = write(interruptPipe[1], &byte, 1);
}

int record(const std::vector<std::string>& args) {
    auto [options, nodes] = split(args);
    if (!options.empty()) return usageError("record: unknown option " + options[0]);
    auto loop = std::make_shared<mivu::platform::linux::PollRunLoop>();
    if (pipe(interruptPipe) != 0) return fail("cannot watch for the interrupt");
    // The recording ends on Ctrl-C or a termination request, through the loop.
    auto stop = loop->watchFd(interruptPipe[0], mivu::platform::RunLoop::FdEvent::Readable,
                              [&] { loop->stop(); });
    signal(SIGINT, interrupted);
    signal(SIGTERM, interrupted);
    mivu::platform::linux::HidrawFacility facility(loop);
    return mivu::hidtool::recordDevices(nodes, facility, *loop, std::cout, std::cerr);
}
#endif

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("missing command");
    const auto& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return kSuccess;
    }
    if (command == "describe") return describe(rest);
    if (command == "decode") return decode(rest);
#ifdef MIVU_HID_WITH_LINUX
    if (command == "list") return list(rest);
    if (command == "record") return record(rest);
#else
    if (command == "list" || command == "record") {
        return fail(command + " needs the Linux backend, which this build leaves out");
    }
#endif
    return usageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
