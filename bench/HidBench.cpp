// Parse time of real descriptors, and decode time of their fullest touch reports.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/HIDUsages.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"

namespace {

using namespace mivu::platform::hid;
using mivu::platform::HIDElement;
using namespace mivu::platform::hid_usage;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> loadDescriptor(const std::string& name) {
    const std::string path = std::string(MIVU_TEST_DATA) + "/hid/" + name + ".rdesc.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::ostringstream contents;
    contents << in.rdbuf();
    auto bytes = loadDescriptorBytes(contents.str(), path);
    if (!bytes) die(bytes.error());
    return *bytes;
}

ElementTree parse(const std::vector<uint8_t>& descriptor, const std::string& name) {
    auto tree = parseReportDescriptor(descriptor);
    if (!tree) die(name + ": " + tree.error());
    return std::move(*tree);
}

size_t contactsIn(const ElementTree::ReportLayout& layout) {
    size_t contacts = 0;
    for (const HIDElement* element : layout.elements) {
        contacts +=
            element->usagePage == kUsagePageDigitizers && element->usage == kUsageContactIdentifier;
    }
    return contacts;
}

// The input report carrying the most contacts.
const ElementTree::ReportLayout& touchReport(const ElementTree& tree, const std::string& name) {
    const ElementTree::ReportLayout* best = nullptr;
    for (const auto& layout : tree.reports()) {
        if (layout.type != ReportType::Input) continue;
        if (best == nullptr || contactsIn(layout) > contactsIn(*best)) best = &layout;
    }
    if (best == nullptr || contactsIn(*best) == 0) die(name + " has no touch report");
    return *best;
}

// Every field in the middle of its logical range, so that no field decodes as all zeros.
std::vector<uint8_t> sampleReport(const ElementTree& tree,
                                  const ElementTree::ReportLayout& layout) {
    std::vector<ElementValue> values;
    for (const HIDElement* element : layout.elements) {
        values.push_back(
            {element, element->logicalMin + (element->logicalMax - element->logicalMin) / 2});
    }
    auto report = encodeReport(tree, layout.type, layout.reportID, values);
    if (!report) die(report.error());
    return *report;
}

void benchParse(benchmark::State& state, const std::string& name) {
    const auto descriptor = loadDescriptor(name);
    size_t elements = 0;
    for (auto _ : state) {
        auto tree = parseReportDescriptor(descriptor);
        elements = tree->elements().size();
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * descriptor.size()));
    state.counters["bytes"] = static_cast<double>(descriptor.size());
    state.counters["elements"] = static_cast<double>(elements);
}

void benchDecode(benchmark::State& state, const std::string& name) {
    const ElementTree tree = parse(loadDescriptor(name), name);
    const auto& layout = touchReport(tree, name);
    const auto report = sampleReport(tree, layout);
    std::vector<ElementValue> out;
    out.reserve(layout.elements.size());
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(decodeReport(tree, ReportType::Input, report, out));
        benchmark::ClobberMemory();
    }
    state.counters["contacts"] = static_cast<double>(contactsIn(layout));
    state.counters["values"] = static_cast<double>(out.size());
    state.counters["report_bytes"] = static_cast<double>(report.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The largest descriptor, the ten-contact screens, a vendor-heavy one and the smallest.
    for (const char* name : {"Smart_0b8c_0092", "ElanXPS9360", "LG_043e_9aa1", "3m_0596_0500",
                             "Quanta_0408_3008", "Penmount_14e1_3500"}) {
        benchmark::RegisterBenchmark((std::string("parse/") + name).c_str(), benchParse,
                                     std::string(name));
    }
    for (const char* name : {"ElanXPS9360", "LG_043e_9aa1", "3m_0596_0500", "Smart_0b8c_0092"}) {
        benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(), benchDecode,
                                     std::string(name));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
