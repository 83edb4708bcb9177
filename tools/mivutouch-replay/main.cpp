#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Replay.h"

namespace {

const char* kUsage =
    "usage: mivutouch-replay [--touches] RECORDING...\n"
    "\n"
    "Plays hid-recorder recordings through the touchscreen input module and the touch engine\n"
    "on the simulated platform, in virtual time, and prints what the system prints.\n"
    "Each device of a recording is one HID interface; interfaces whose physical paths name the\n"
    "same device are one touchscreen.\n"
    "\n"
    "  --touches   print the touch set after every frame\n"
    "  --help      print this text\n";

bool readFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    contents = out.str();
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mivutouch-replay: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mivu::replay::ReplayOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--touches") {
            options.printTouches = true;
        } else if (argument.starts_with("--")) {
            return fail("unknown option " + argument + " (see --help)");
        } else {
            options.recordingPaths.push_back(argument);
        }
    }
    if (options.recordingPaths.empty()) return fail("no recording given (see --help)");

    std::vector<mivu::platform::hid::Recording> recordings;
    for (const auto& path : options.recordingPaths) {
        std::string contents;
        if (!readFile(path, contents)) return fail("cannot read " + path);
        auto recording = mivu::platform::hid::parseRecording(contents);
        if (!recording) return fail(path + ": " + recording.error());
        recordings.push_back(std::move(*recording));
    }
    return mivu::replay::runReplay(mivu::replay::assignLocations(recordings), options);
}
