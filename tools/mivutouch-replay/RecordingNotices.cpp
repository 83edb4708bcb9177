#include "RecordingNotices.h"

#include <cstdio>
#include <map>

#include "platform/hid/DescriptorParser.h"
#include "platform/hid/ReportCodec.h"
#include "platform/hid/TextExcerpt.h"

namespace mivu::replay {

namespace {

using platform::hid::DecodeStatus;
using platform::hid::RecordedDevice;

std::string deviceName(const RecordedDevice& device) {
    std::string name = "device " + std::to_string(device.index);
    if (!device.name.empty()) name += " (" + platform::hid::quotedExcerpt(device.name) + ")";
    return name;
}

std::string seconds(double time) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f s", time);
    return text;
}

std::optional<std::string> droppedReports(const RecordedDevice& device,
                                          const platform::hid::ElementTree& tree) {
    std::map<DecodeStatus, size_t> dropped;
    size_t total = 0;
    std::vector<platform::hid::ElementValue> values;
    for (const auto& report : device.reports) {
        values.clear();
        auto status = decodeReport(tree, platform::hid::ReportType::Input, report.bytes, values);
        if (status != DecodeStatus::Ok) ++dropped[status], ++total;
    }
    if (total == 0) return std::nullopt;
    std::string reasons;
    for (const auto& [status, count] : dropped) {
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + describe(status);
    }
    return deviceName(device) + ": dropped " + std::to_string(total) + " of " +
           std::to_string(device.reports.size()) +
           " reports that do not fit its report descriptor (" + reasons + ")";
}

std::optional<std::string> timeGoingBackwards(const RecordedDevice& device) {
    const auto& reports = device.reports;
    for (size_t i = 1; i < reports.size(); ++i) {
        if (reports[i].time < reports[i - 1].time) {
            return deviceName(device) + ": time goes backwards at report " + std::to_string(i + 1) +
                   " (" + seconds(reports[i].time) + " after " + seconds(reports[i - 1].time) +
                   "); its reports play in time-stamp order";
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> recordingNotices(const RecordedDevice& device) {
    std::vector<std::string> notices;
    auto tree = platform::hid::parseReportDescriptor(device.descriptor);
    if (!tree) return notices;
    if (auto dropped = droppedReports(device, *tree)) notices.push_back(*dropped);
    if (auto backwards = timeGoingBackwards(device)) notices.push_back(*backwards);
    return notices;
}

}  // namespace mivu::replay
