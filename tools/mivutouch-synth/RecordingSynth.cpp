#include "RecordingSynth.h"

#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "ReportSynth.h"
#include "common/FileContents.h"
#include "platform/hid/DescriptorParser.h"

namespace mivu::synth {

using platform::hid::RecordedDevice;
using platform::hid::RecordedReport;
using platform::hid::Result;
// One device of the script on its way out: its reports are made a frame at a time.
struct DeviceOutput {
    DeviceOutput(const ScriptDevice& device, std::unique_ptr<platform::hid::ElementTree> parsed,
                 ReportSynth made)
        : tree(std::move(parsed)), synth(std::move(made)), frames(device) {}

    std::unique_ptr<platform::hid::ElementTree> tree;  // the synth points into it
    ReportSynth synth;
    FrameSource frames;
    std::deque<RecordedReport> pending;  // the reports of the latest frame not yet written
};

namespace {

Result<std::unique_ptr<DeviceOutput>> prepare(const ScriptDevice& device,
                                              const std::filesystem::path& base,
                                              RecordedDevice& header) {
    using Failure = Result<std::unique_ptr<DeviceOutput>>;
    auto path = (base / device.descriptorPath).string();
    auto contents = tools::readFileContents(path);
    if (!contents) return Failure::failure(contents.error());
    auto bytes = platform::hid::loadDescriptorBytes(*contents, path);
    if (!bytes) return Failure::failure(bytes.error());
    auto tree = platform::hid::parseReportDescriptor(*bytes);
    if (!tree) return Failure::failure(path + ": " + tree.error());
    auto parsed = std::make_unique<platform::hid::ElementTree>(std::move(*tree));
    auto synth = ReportSynth::create(*parsed);
    if (!synth) return Failure::failure(path + ": " + synth.error());
    header.name = device.name;
    header.physicalPath = device.physicalPath;
    header.bus = 3;
    header.descriptor = std::move(*bytes);
    return std::make_unique<DeviceOutput>(device, std::move(parsed), std::move(*synth));
}

// Makes frames until the device has a report to write; false when it has no more.
Result<bool> refill(DeviceOutput& output) {
    while (output.pending.empty()) {
        auto frame = output.frames.next();
        if (!frame) return false;
        auto reports = output.synth.reportsFor(*frame);
        if (!reports) return Result<bool>::failure(reports.error());
        for (auto& report : *reports) output.pending.push_back(std::move(report));
    }
    return true;
}

}  // namespace

Result<RecordingSynth> RecordingSynth::create(const TouchScript& script,
                                              const std::filesystem::path& base) {
    RecordingSynth made;
    for (const auto& device : script.devices) {
        auto& header = made.headers_.devices.emplace_back();
        header.index = static_cast<int>(made.headers_.devices.size() - 1);
        auto output = prepare(device, base, header);
        if (!output) return Result<RecordingSynth>::failure(output.error());
        made.outputs_.push_back(std::move(*output));
    }
    return made;
}

RecordingSynth::RecordingSynth(RecordingSynth&&) noexcept = default;
RecordingSynth::~RecordingSynth() = default;

Result<bool> RecordingSynth::write(const platform::hid::RecordingWriter::Sink& sink) {
    platform::hid::RecordingWriter writer(headers_, sink);
    using Next = std::pair<double, size_t>;  // time of a device's next report, its position
    std::priority_queue<Next, std::vector<Next>, std::greater<>> heap;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        auto more = refill(*outputs_[i]);
        if (!more) return more;
        if (*more) heap.emplace(outputs_[i]->pending.front().time, i);
    }
    while (!heap.empty()) {
        size_t device = heap.top().second;
        heap.pop();
        auto& output = *outputs_[device];
        writer.write(device, output.pending.front());
        output.pending.pop_front();
        auto more = refill(output);
        if (!more) return more;
        if (*more) heap.emplace(output.pending.front().time, device);
    }
    return true;
}

}  // namespace mivu::synth
