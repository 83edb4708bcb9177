#include "EvemuImport.h"

#include <filesystem>
#include <optional>

#include "EvemuFrames.h"
#include "EvemuRecording.h"
#include "common/FileContents.h"
#include "platform/hid/DescriptorParser.h"

namespace mivu::synth {

namespace {

using platform::hid::Result;
namespace fs = std::filesystem;

Result<EvemuRecording> readEvemu(const std::string& path) {
    auto contents = tools::readFileContents(path);
    if (!contents) return Result<EvemuRecording>::failure(contents.error());
    auto recording = parseEvemu(*contents);
    if (!recording) return Result<EvemuRecording>::failure(path + ": " + recording.error());
    return recording;
}

std::optional<PositionRanges> rangesOf(const EvemuRecording& recording) {
    auto x = recording.axes.find(evdev::kPositionX);
    auto y = recording.axes.find(evdev::kPositionY);
    if (x == recording.axes.end() || y == recording.axes.end()) return std::nullopt;
    return PositionRanges{x->second, y->second};
}

// NAME.PART.events -> NAME.PART.desc, NAME.desc: the description files evemu collections keep
// beside recordings that carry none.
std::vector<fs::path> descriptionCandidates(const std::string& evemuPath) {
    fs::path path(evemuPath);
    std::string file = path.filename().string();
    std::vector<fs::path> candidates;
    for (auto dot = file.rfind('.'); dot != std::string::npos && dot > 0;
         dot = file.rfind('.', dot - 1)) {
        auto candidate = path.parent_path() / (file.substr(0, dot) + ".desc");
        if (candidate != path) candidates.push_back(candidate);
        if (dot == 0) break;
    }
    return candidates;
}

// The recording with its axis ranges, taken from a description beside it where it has none.
Result<EvemuRecording> withDescription(EvemuRecording recording, const std::string& evemuPath) {
    if (rangesOf(recording)) return recording;
    for (const auto& candidate : descriptionCandidates(evemuPath)) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        auto description = readEvemu(candidate.string());
        if (!description) return description;
        if (!rangesOf(*description)) continue;
        recording.axes = description->axes;
        if (recording.name.empty()) recording.name = description->name;
        if (!recording.vendorID) {
            recording.bus = description->bus;
            recording.vendorID = description->vendorID;
            recording.productID = description->productID;
        }
        return recording;
    }
    return Result<EvemuRecording>::failure(
        evemuPath +
        ": no axis ranges of ABS_MT_POSITION_X and _Y (A: 35 and A: 36 lines), in the file or "
        "in a .desc file beside it");
}

}  // namespace

Result<EvemuImport> EvemuImport::load(const std::string& evemuPath,
                                      const std::string& descriptorPath) {
    using Failure = Result<EvemuImport>;
    auto read = readEvemu(evemuPath);
    if (!read) return Failure::failure(read.error());
    auto recording = withDescription(std::move(*read), evemuPath);
    if (!recording) return Failure::failure(recording.error());
    auto frames = framesOf(*recording, *rangesOf(*recording));
    if (!frames) return Failure::failure(evemuPath + ": " + frames.error());
    if (frames->empty()) {
        return Failure::failure(evemuPath +
                                ": no contact (ABS_MT_POSITION_X and _Y) in its events");
    }

    auto contents = tools::readFileContents(descriptorPath);
    if (!contents) return Failure::failure(contents.error());
    auto bytes = platform::hid::loadDescriptorBytes(*contents, descriptorPath);
    if (!bytes) return Failure::failure(bytes.error());
    auto tree = platform::hid::parseReportDescriptor(*bytes);
    if (!tree) return Failure::failure(descriptorPath + ": " + tree.error());

    EvemuImport made;
    made.tree_ = std::make_unique<platform::hid::ElementTree>(std::move(*tree));
    auto synth = ReportSynth::create(*made.tree_);
    if (!synth) return Failure::failure(descriptorPath + ": " + synth.error());
    made.synth_ = std::make_unique<ReportSynth>(std::move(*synth));
    // Every frame is tried before anything is written; the repeats are copies of these.
    for (const auto& frame : *frames) {
        auto reports = made.synth_->reportsFor(frame);
        if (!reports) return Failure::failure(descriptorPath + ": " + reports.error());
    }

    auto& device = made.header_.devices.emplace_back();
    device.name = recording->name;
    device.bus = recording->bus;
    device.vendorID = recording->vendorID;
    device.productID = recording->productID;
    device.descriptor = std::move(*bytes);
    made.repeatInterval_ = medianTouchingInterval(*frames);
    made.frames_ = std::move(*frames);
    return made;
}

EvemuImport::EvemuImport(EvemuImport&&) noexcept = default;
EvemuImport::~EvemuImport() = default;

void EvemuImport::write(const platform::hid::RecordingWriter::Sink& sink) const {
    platform::hid::RecordingWriter writer(header_, sink);
    emitWithRepeats(frames_, repeatInterval_, [this, &writer](const Frame& frame) {
        auto reports = synth_->reportsFor(frame);
        if (!reports) return;  // cannot happen: load tried every frame, and repeats are subsets
        for (const auto& report : *reports) writer.write(0, report);
    });
}

}  // namespace mivu::synth
