// Reading hid-recorder recordings: the time per line stays the same however many devices or
// reports a file holds (linear reading), shown for 10^3, 10^4 and 10^5 devices and 10^6 reports.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hid/Recording.h"

namespace {

using mivu::platform::hid::parseRecording;

// A small touchscreen descriptor: one contact with tip switch, identifier, X and Y.
constexpr const char* kDescriptor =
    "R: 38 05 0d 09 04 a1 01 09 22 a1 02 09 42 15 00 25 01 75 01 95 01 81 02 75 07 81 03 09 51 "
    "75 08 81 02 05 01 09 30 c0 c0\n";
constexpr const char* kReport = " 4 01 01 10 00\n";

std::string time(size_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "E: %06zu.%06zu", micros / 1000000, micros % 1000000);
    return text;
}

// `devices` devices, each with its own D: line, descriptor, name, path and one report.
std::string manyDevices(size_t devices) {
    std::string text;
    for (size_t i = 0; i < devices; ++i) {
        text += "D: " + std::to_string(i) + "\n" + kDescriptor + "N: Touch " + std::to_string(i) +
                "\nP: usb-0000:00:14.0-" + std::to_string(i) + "/input0\nI: 3 0596 0500\n";
        text += time(i * 10) + kReport;
    }
    return text;
}

// One device with `reports` reports 10 ms apart.
std::string manyReports(size_t reports) {
    std::string text = std::string(kDescriptor) + "N: Touch\nI: 3 0596 0500\n";
    for (size_t i = 0; i < reports; ++i) text += time(i * 10000) + kReport;
    return text;
}

void readOrDie(const std::string& text, size_t expectedDevices) {
    auto recording = parseRecording(text);
    if (!recording || recording->devices.size() != expectedDevices) {
        std::fprintf(stderr, "reading failed: %s\n",
                     recording ? "wrong device count" : recording.error().c_str());
        std::exit(1);
    }
    benchmark::DoNotOptimize(recording->devices.data());
}

void BM_ReadManyDevices(benchmark::State& state) {
    const auto devices = static_cast<size_t>(state.range(0));
    const std::string text = manyDevices(devices);
    for (auto _ : state) readOrDie(text, devices);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["per_device"] = benchmark::Counter(
        static_cast<double>(devices),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadManyDevices)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ReadManyReports(benchmark::State& state) {
    const auto reports = static_cast<size_t>(state.range(0));
    const std::string text = manyReports(reports);
    for (auto _ : state) readOrDie(text, 1);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["per_report"] = benchmark::Counter(
        static_cast<double>(reports),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadManyReports)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
