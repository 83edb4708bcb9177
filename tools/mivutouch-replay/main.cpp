#include <cstdio>
#include <string>
#include <vector>

#include "Replay.h"
#include "common/NumberText.h"
#include "common/RecordingFile.h"

namespace {

const char* kUsageBeforeSettings =
    "usage: mivutouch-replay [--touches] [--trace-gestures] [--events-only] [--tail SECONDS]\n"
    "                        [--display SPEC]...\n"
    "                        [--set KEY=VALUE]... [--mapping JSON] RECORDING...\n"
    "\n"
    "Plays hid-recorder recordings through the touchscreen input module and the touch engine\n"
    "on the simulated platform, in virtual time, and prints what the system prints and every\n"
    "pointer event it posts, one JSON line each: \"t\" (virtual seconds since the start),\n"
    "\"type\", \"x\", \"y\" (global points), \"button\" (mouse events), \"flags\" (when set),\n"
    "\"ints\" and \"doubles\" (field number -> value; scroll wheels are fields 11 and 12).\n"
    "Every report plays, however long the pauses between them; then the clock runs on until\n"
    "no timer is left (at most an hour), or for --tail SECONDS after the last report; then\n"
    "every device is unplugged and the clock runs until no timer is left.\n"
    "Each device of a recording is one HID interface; interfaces whose physical paths name the\n"
    "same device are one touchscreen. The application model is the engine's delegate; its\n"
    "settings store starts empty, so the registered defaults apply unless --set says otherwise.\n"
    "\n"
    "  --touches        print the touch set after every frame\n"
    "  --trace-gestures print each step of the touch gestures, one line each: the virtual\n"
    "                   time, then \"gebaar LOCATIONID contact ID: FROM -> TO (WHY) bij {x, y}\"\n"
    "  --events-only    print the posted events only\n"
    "  --tail SECONDS   stop SECONDS (0 to %s) after the last report\n"
    "  --display SPEC   add a simulated display (repeatable; the first is the primary one).\n"
    "                   SPEC is comma-separated key=value pairs:\n"
    "                     points=WxH     size in points (required)\n"
    "                     origin=X:Y     global top-left in points (default 0:0)\n"
    "                     mm=WxH         physical size in millimetres\n"
    "                     pixels=WxH     largest mode in pixels\n"
    "                     scale=S        backing scale factor\n"
    "                     rotation=DEG   rotation in degrees\n"
    "                     name=TEXT      display name\n"
    "                     uuid=TEXT      display UUID\n"
    "                     mirrors=INDEX  mirrors the display given at INDEX (from 0)\n"
    "                   Without it: points=1920x1080,mm=527x296,pixels=1920x1080,scale=1\n"
    "  --set KEY=VALUE  store a setting before start (repeatable), one of:\n";

const char* kUsageAfterSettings =
    "  --mapping JSON   store the display mappings (\"digitizerConfigs\") as given, e.g.\n"
    "                   {\"17825792\":{\"screenID\":2,\"additionalRotation\":90}}; touchscreens\n"
    "                   count from 17825792 (0x01100000) in steps of 1048576; a text that is\n"
    "                   not such an object, or any member the model cannot read, is refused\n"
    "  --help           print this text\n"
    "\n"
    "A recording that holds no device, or a device without a report descriptor (R:), is refused.\n"
    "Reports that do not fit their device's descriptor are dropped and time stamps that go\n"
    "backwards play in time-stamp order; either is told once per device on standard error.\n"
    "Exit status: 0 when the recordings played; 1 when a device cannot be simulated; 2 when an\n"
    "option or a recording cannot be used (one line on standard error).\n";

using mivu::tools::parseNumberText;

const std::string kMaxTailText = std::to_string(static_cast<long long>(mivu::replay::kMaxTail));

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
            std::printf(kUsageBeforeSettings, kMaxTailText.c_str());
            std::fputs(mivu::replay::storedSettingsHelp("                     ").c_str(), stdout);
            std::fputs(kUsageAfterSettings, stdout);
            return 0;
        }
        if (argument == "--touches") {
            options.printTouches = true;
        } else if (argument == "--trace-gestures") {
            options.traceGestures = true;
        } else if (argument == "--events-only") {
            options.eventsOnly = true;
        } else if (argument == "--tail") {
            auto seconds = i + 1 < argc ? parseNumberText<double>(argv[++i]) : std::nullopt;
            if (!seconds || *seconds < 0 || *seconds > mivu::replay::kMaxTail) {
                return fail("--tail needs a number of seconds from 0 to " + kMaxTailText +
                            " (see --help)");
            }
            options.tail = *seconds;
        } else if (argument == "--display") {
            if (i + 1 >= argc) return fail("--display needs a SPEC (see --help)");
            auto spec = mivu::replay::parseDisplaySpec(argv[++i]);
            if (!spec) return fail(spec.error());
            options.displays.push_back(*spec);
        } else if (argument == "--set") {
            if (i + 1 >= argc) return fail("--set needs KEY=VALUE (see --help)");
            auto setting = mivu::replay::parseSetting(argv[++i]);
            if (!setting) return fail(setting.error());
            options.model.settings.push_back(*setting);
        } else if (argument == "--mapping") {
            if (i + 1 >= argc) return fail("--mapping needs a JSON text (see --help)");
            auto mapping = mivu::replay::parseMapping(argv[++i]);
            if (!mapping) return fail(mapping.error());
            options.model.mapping = *mapping;
        } else if (argument.starts_with("--")) {
            return fail("unknown option " + argument + " (see --help)");
        } else {
            options.recordingPaths.push_back(argument);
        }
    }
    if (options.recordingPaths.empty()) return fail("no recording given (see --help)");

    std::vector<mivu::platform::hid::Recording> recordings;
    for (const auto& path : options.recordingPaths) {
        auto recording = mivu::tools::readRecordingFile(path);
        if (!recording) return fail(recording.error());
        recordings.push_back(std::move(*recording));
    }
    return mivu::replay::runReplay(mivu::replay::assignLocations(recordings), options);
}
