#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ReportSynth.h"
#include "TouchScript.h"
#include "common/FileContents.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/Recording.h"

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
    "  -o RECORDING   write there instead of standard output\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "mivutouch-synth: %s\n", message.c_str());
    return 2;
}

using mivu::platform::hid::Result;

Result<mivu::platform::hid::RecordedDevice> synthesize(const mivu::synth::ScriptDevice& device,
                                                       const std::filesystem::path& base) {
    using Failure = Result<mivu::platform::hid::RecordedDevice>;
    auto path = base / device.descriptorPath;
    auto contents = mivu::tools::readFileContents(path.string());
    if (!contents) return Failure::failure(contents.error());
    auto bytes = mivu::platform::hid::loadDescriptorBytes(*contents, path.string());
    if (!bytes) return Failure::failure(bytes.error());
    auto tree = mivu::platform::hid::parseReportDescriptor(*bytes);
    if (!tree) return Failure::failure(path.string() + ": " + tree.error());
    auto synth = mivu::synth::ReportSynth::create(*tree);
    if (!synth) return Failure::failure(path.string() + ": " + synth.error());

    mivu::platform::hid::RecordedDevice recorded;
    recorded.name = device.name;
    recorded.physicalPath = device.physicalPath;
    recorded.bus = 3;
    recorded.descriptor = *bytes;
    for (const auto& frame : device.frames) {
        auto reports = synth->reportsFor(frame);
        if (!reports) return Failure::failure(reports.error());
        for (auto& report : *reports) recorded.reports.push_back(std::move(report));
    }
    return recorded;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath, outputPath;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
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

    mivu::platform::hid::Recording recording;
    auto base = std::filesystem::path(scriptPath).parent_path();
    for (const auto& device : script->devices) {
        auto recorded = synthesize(device, base);
        if (!recorded) return fail(recorded.error());
        recorded->index = static_cast<int>(recording.devices.size());
        recording.devices.push_back(std::move(*recorded));
    }
    auto output = mivu::platform::hid::formatRecording(recording);
    if (outputPath.empty()) {
        std::fputs(output.c_str(), stdout);
        return 0;
    }
    std::ofstream out(outputPath, std::ios::binary);
    if (!(out << output)) return fail("cannot write " + outputPath);
    return 0;
}
