/*
 * Decodes a recording into text, one line a report. The descriptors of all devices are parsed
 * first, then the reports of all devices are merged by time, and each is decoded with the tree of
 * its own device. A device's position in the recording links its reports, its tree and its printed
 * index. A report that does not decode gets a line with the reason and is counted, and printing
 * goes on.
 */
#include "Decode.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "UsageText.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/ReportCodec.h"

namespace mivu::hidtool {

using platform::hid::ElementTree;
using platform::hid::ElementValue;
using platform::hid::RecordedDevice;
using platform::hid::RecordedReport;
using platform::hid::Recording;
using platform::hid::ReportType;
using platform::hid::Result;

namespace {

// The trees come out in the order of recording.devices, so one position serves for both; the first
// bad descriptor ends the work.
Result<std::vector<ElementTree>> parseDescriptors(const Recording& recording,
                                                  const std::string& path) {
    std::vector<ElementTree> trees;
    for (const auto& device : recording.devices) {
        auto tree = platform::hid::parseReportDescriptor(device.descriptor);
        if (!tree) {
            return Result<std::vector<ElementTree>>::failure(
                path + ": device " + std::to_string(device.index) +
                ": bad report descriptor: " + tree.error());
        }
        trees.push_back(std::move(*tree));
    }
    return trees;
}

std::string reportPrefix(int device, const RecordedReport& report, const ElementTree& tree) {
    // The ID is "0" when the descriptor uses no report IDs, the first byte when it does, and "-"
    // when that byte is absent because the report is empty.
    std::string id = "-";
    if (!tree.usesReportIDs()) id = "0";
    if (tree.usesReportIDs() && !report.bytes.empty()) id = std::to_string(report.bytes[0]);
    char time[32];
    // The width of 13 is six digits, the point and six decimals, so 1.5 prints as 000001.500000
    // and columns line up below a million seconds.
    std::snprintf(time, sizeof time, "%013.6f", report.time);
    return "device " + std::to_string(device) + " " + time + " report " + id + ":";
}

std::string valuesText(const std::vector<ElementValue>& values) {
    std::string text;
    for (const auto& value : values) {
        text += " " + std::to_string(value.element->cookie) + "/" + usageText(*value.element) +
                "=" + std::to_string(value.value);
    }
    return text;
}

std::string failureText(platform::hid::DecodeStatus status, const RecordedReport& report) {
    return std::string(" not decoded: ") + describe(status) + " (" +
           std::to_string(report.bytes.size()) + " bytes)";
}

// Prints one report; returns whether it decoded.
bool printReport(int device, const RecordedReport& report, const ElementTree& tree,
                 std::ostream& out) {
    std::vector<ElementValue> values;
    auto status = platform::hid::decodeReport(tree, ReportType::Input, report.bytes, values);
    out << reportPrefix(device, report, tree);
    bool decoded = status == platform::hid::DecodeStatus::Ok;
    out << (decoded ? valuesText(values) : failureText(status, report)) << '\n';
    return decoded;
}

// A report with its device's position in recording.devices, which may differ from the index
// printed. The pointer borrows from the recording, which must outlive it and stay unchanged.
struct ReportRef {
    size_t device;
    const RecordedReport* report;
};

// Every report of the recording by time; reports of the same time keep the order of the file.
std::vector<ReportRef> inTimeOrder(const Recording& recording) {
    std::vector<ReportRef> refs;
    for (size_t i = 0; i < recording.devices.size(); ++i) {
        for (const auto& report : recording.devices[i].reports) refs.push_back({i, &report});
    }
    // The references were gathered device by device, so a stable sort leaves ties in device order:
    // device 0 at 0.1 and 0.3 with device 1 at 0.1 gives 0, 1, 0.
    std::stable_sort(refs.begin(), refs.end(), [](const ReportRef& a, const ReportRef& b) {
        return a.report->time < b.report->time;
    });
    return refs;
}

}  // namespace

Result<size_t> printDecodedRecording(const Recording& recording, const std::string& path,
                                     std::ostream& out) {
    // Parsing everything before the first line is written keeps the output empty on failure.
    auto trees = parseDescriptors(recording, path);
    if (!trees) return Result<size_t>::failure(trees.error());
    size_t failed = 0;
    for (const auto& ref : inTimeOrder(recording)) {
        const RecordedDevice& device = recording.devices[ref.device];
        if (!printReport(device.index, *ref.report, (*trees)[ref.device], out)) ++failed;
    }
    return failed;
}

}  // namespace mivu::hidtool
