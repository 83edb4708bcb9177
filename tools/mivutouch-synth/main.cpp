#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "RecordingSynth.h"
#include "SynthLimits.h"
#include "TouchScript.h"
#include "common/FileContents.h"

namespace {

const char* kUsage =
    "usage: mivutouch-synth [-o RECORDING] SCRIPT\n"
    "\n"
    "Makes a hid-recorder recording of a touchscreen from a touch script: the script names a\n"
    "real report descriptor and says where fingers land, move and lift; the tool writes the\n"
    "input reports that touchscreen would send (split over several reports when it has fewer\n"
    "contact collections than fingers). The recording replays with mivutouch-replay.\n"
    "\n"
    "Script lines ('#' starts a comment; times in seconds; X and Y are fractions 0..1 of the\n"
    "touchscreen, 0,0 top left):\n"
    "  device FILE [name=TEXT] [phys=PATH]   start a device; FILE is a descriptor in any form\n"
    "                                        mivutouch-hid reads (relative to the script)\n"
    "  interval SECONDS                      time between frames (default 0.01)\n"
    "  at SECONDS                            set the clock\n"
    "  down ID:X,Y ...                       contacts land (one frame)\n"
    "  move ID:X,Y ... [over SECONDS]        contacts glide there, one frame per interval\n"
    "  hold SECONDS                          the contacts stay, one frame per interval\n"
    "  up ID ...                             contacts lift (one frame with tip switch off)\n"
    "  drop ID ...                           contacts vanish from later frames without a lift\n"
    "  wait SECONDS                          no reports at all for that long\n"
    "  repeat COUNT                          the latest frame again COUNT times, one frame per\n"
    "                                        interval (a lift in it is sent again)\n"
    "\n"
    "%s"
    "\n"
    "  -o RECORDING   write there instead of standard output\n"
    "\n"
    "Exit status: 0 when the recording is written; 2 when the script, a descriptor or an\n"
    "option cannot be used, with one line on standard error naming the problem (and the\n"
    "script line).\n";

// The bounds of SynthLimits.h, for the help.
std::string boundsText() {
    using namespace mivu::synth;
    char text[400];
    std::snprintf(
        text, sizeof text,
        "Bounds: intervals from %g to %g s, hold, wait and over up to %g s, repeat up to\n"
        "%lld frames, the clock (at, and wherever the commands take it) up to %.0f s.\n"
        "Frames are written as they are made, so a long script takes no more memory\n"
        "than a short one.\n",
        kMinInterval, kMaxInterval, kMaxDuration, static_cast<long long>(kMaxRepeat), kMaxTime);
    return text;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mivutouch-synth: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath, outputPath;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf(kUsage, boundsText().c_str());
            return 0;
        }
        if (argument == "-o" && i + 1 < argc) {
            outputPath = argv[++i];
        } else if (argument.starts_with("-")) {
            return fail("unknown option " + argument + " (see --help)");
        } else if (scriptPath.empty()) {
            scriptPath = argument;
        } else {
            return fail("one script at a time (see --help)");
        }
    }
    if (scriptPath.empty()) return fail("no script given (see --help)");

    auto text = mivu::tools::readFileContents(scriptPath);
    if (!text) return fail(text.error());
    auto script = mivu::synth::parseTouchScript(*text);
    if (!script) return fail(scriptPath + ": " + script.error());

    auto synth = mivu::synth::RecordingSynth::create(
        *script, std::filesystem::path(scriptPath).parent_path());
    if (!synth) return fail(synth.error());
    std::FILE* out = stdout;
    if (!outputPath.empty()) {
        out = std::fopen(outputPath.c_str(), "wb");
        if (!out) return fail("cannot write " + outputPath + ": " + std::strerror(errno));
    }
    auto written = synth->write(
        [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    bool writeFailed = std::ferror(out) != 0;
    if (out != stdout) writeFailed = std::fclose(out) != 0 || writeFailed;
    if (!written) return fail(written.error());
    if (writeFailed) {
        return fail("cannot write " + (outputPath.empty() ? "standard output" : outputPath));
    }
    return 0;
}
