#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "EvemuImport.h"
#include "RecordingSynth.h"
#include "SynthLimits.h"
#include "TouchScript.h"
#include "common/FileContents.h"

namespace {

const char* kUsage =
    "usage: mivutouch-synth [-o RECORDING] SCRIPT\n"
    "       mivutouch-synth --from-evemu EVENTS --descriptor DESCRIPTOR [--out RECORDING]\n"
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
    "  -o, --out RECORDING   write there instead of standard output\n"
    "\n"
    "--from-evemu EVENTS turns what evemu-record wrote from a touchscreen's event node (as\n"
    "Linux bug reports carry it) into the recording of a touchscreen with the report\n"
    "descriptor DESCRIPTOR (any form mivutouch-hid reads) doing the same: multi-touch\n"
    "protocol B slots become contact IDs; protocol A's anonymous contacts take the ID of the\n"
    "nearest contact of the frame before. Positions are fractions of the ABS_MT_POSITION_X\n"
    "and _Y ranges of the A: lines, or of a .desc file beside EVENTS when it has none\n"
    "(NAME.PART.events: NAME.PART.desc, then NAME.desc); times are kept, counted from the\n"
    "first event. Where the event layer left out frames that changed nothing while a finger\n"
    "was down, the last frame is repeated at the recording's median frame interval, as the\n"
    "touchscreen sent it (for up to an hour of silence).\n"
    "\n"
    "Exit status: 0 when the recording is written. With a script: 2 when the script, a\n"
    "descriptor or an option cannot be used, with one line on standard error naming the\n"
    "problem (and the script line). With --from-evemu: 1 when a file cannot be read, is\n"
    "malformed or does not fit the descriptor (too many contacts, an ID it cannot carry) or\n"
    "the recording cannot be written; 2 for wrong options; one line on standard error.\n";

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

int fail(const std::string& message, int status = 2) {
    std::fprintf(stderr, "mivutouch-synth: %s\n", message.c_str());
    return status;
}

// Writes through `write` to the file, or standard output when `outputPath` is empty; an error
// text when the file cannot be opened or written.
template <class Write>
std::string writeOutput(const std::string& outputPath, Write write) {
    std::FILE* out = stdout;
    if (!outputPath.empty()) {
        out = std::fopen(outputPath.c_str(), "wb");
        if (!out) return "cannot write " + outputPath + ": " + std::strerror(errno);
    }
    std::string error =
        write([out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    bool writeFailed = std::ferror(out) != 0;
    if (out != stdout) writeFailed = std::fclose(out) != 0 || writeFailed;
    if (error.empty() && writeFailed) {
        error = "cannot write " + (outputPath.empty() ? "standard output" : outputPath);
    }
    return error;
}

struct Arguments {
    std::string scriptPath, outputPath, evemuPath, descriptorPath;
};

int importEvemu(const Arguments& arguments) {
    if (!arguments.scriptPath.empty()) {
        return fail("a script or --from-evemu, not both (see --help)");
    }
    if (arguments.descriptorPath.empty()) {
        return fail("--from-evemu needs --descriptor DESCRIPTOR (see --help)");
    }
    auto import = mivu::synth::EvemuImport::load(arguments.evemuPath, arguments.descriptorPath);
    if (!import) return fail(import.error(), 1);
    auto error = writeOutput(arguments.outputPath, [&import](const auto& sink) {
        import->write(sink);
        return std::string();
    });
    return error.empty() ? 0 : fail(error, 1);
}

int synthesizeScript(const Arguments& arguments) {
    if (arguments.scriptPath.empty()) return fail("no script given (see --help)");
    if (!arguments.descriptorPath.empty()) {
        return fail("--descriptor goes with --from-evemu (see --help)");
    }
    auto text = mivu::tools::readFileContents(arguments.scriptPath);
    if (!text) return fail(text.error());
    auto script = mivu::synth::parseTouchScript(*text);
    if (!script) return fail(arguments.scriptPath + ": " + script.error());

    auto synth = mivu::synth::RecordingSynth::create(
        *script, std::filesystem::path(arguments.scriptPath).parent_path());
    if (!synth) return fail(synth.error());
    auto error = writeOutput(arguments.outputPath, [&synth](const auto& sink) {
        auto written = synth->write(sink);
        return written ? std::string() : written.error();
    });
    return error.empty() ? 0 : fail(error);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf(kUsage, boundsText().c_str());
            return 0;
        }
        bool hasValue = i + 1 < argc;
        if (argument == "-o" || argument == "--out") {
            if (!hasValue) return fail(argument + " needs a file (see --help)");
            arguments.outputPath = argv[++i];
        } else if (argument == "--from-evemu") {
            if (!hasValue) return fail("--from-evemu needs an evemu recording (see --help)");
            arguments.evemuPath = argv[++i];
        } else if (argument == "--descriptor") {
            if (!hasValue) return fail("--descriptor needs a descriptor file (see --help)");
            arguments.descriptorPath = argv[++i];
        } else if (argument.starts_with("-")) {
            return fail("unknown option " + argument + " (see --help)");
        } else if (arguments.scriptPath.empty()) {
            arguments.scriptPath = argument;
        } else {
            return fail("one script at a time (see --help)");
        }
    }
    return arguments.evemuPath.empty() ? synthesizeScript(arguments) : importEvemu(arguments);
}
