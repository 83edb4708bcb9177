// The whole multi-touch path for one 10-contact report: report bytes into the simulated device,
// the report's values into the input module, contacts into the touch engine, the cursor decision
// and the posted scroll event; beside it the decode of the same report alone and the engine's
// share, and at the end how many decodes the whole path costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"
#include "platform/sim/SimPlatform.h"

namespace {

using namespace mivu;
using platform::HIDElement;
using platform::hid::ElementValue;

std::vector<uint8_t> loadDescriptor(const std::string& name) {
    std::string path = std::string(MIVU_TEST_DATA) + "/hid/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto bytes = platform::hid::loadDescriptorBytes(text.str(), path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        std::exit(1);
    }
    return *bytes;
}

bool is(const HIDElement* element, uint32_t page, uint32_t usage) {
    return element->usagePage == page && element->usage == usage;
}

// Reports of the 3M touchscreen's touch report (ID 0x10) with ten fingers, all shifted by
// `offset` of the surface.
std::vector<uint8_t> tenFingerReport(const platform::hid::ElementTree& tree, double offset) {
    std::vector<ElementValue> values;
    int finger = 0;
    for (const auto* element : tree.elements()) {
        if (element->reportID != 0x10 || !element->isInput()) continue;
        if (is(element, 0x0D, 0x54)) values.push_back({element, 10});
        if (!element->parent ||
            element->parent->collectionType != platform::HIDCollectionType::Logical) {
            continue;
        }
        if (is(element, 0x0D, 0x42) || is(element, 0x0D, 0x32) || is(element, 0x0D, 0x47)) {
            values.push_back({element, 1});
        }
        if (is(element, 0x0D, 0x51)) values.push_back({element, finger});
        double span = static_cast<double>(element->logicalMax);
        if (is(element, 0x01, 0x30))
            values.push_back(
                {element, static_cast<int64_t>((0.05 + 0.09 * finger + offset) * span)});
        if (is(element, 0x01, 0x31)) {
            values.push_back({element, static_cast<int64_t>((0.4 + offset) * span)});
            ++finger;
        }
    }
    auto bytes = platform::hid::encodeReport(tree, platform::hid::ReportType::Input, 0x10, values);
    if (!bytes) std::exit(1);
    return *bytes;
}

// Answers as the application model does: from the display list it keeps, with the built-in
// gesture table.
class FixedScreenDelegate : public PXMTouchDelegate {
  public:
    explicit FixedScreenDelegate(std::shared_ptr<PXMScreen> screen) : screen_(std::move(screen)) {}
    void touchesDidChange() override {}
    void touchscreenDidConnectWithLocationID(uint32_t) override {}
    void touchscreenDidDisconnectWithLocationID(uint32_t) override {}
    std::shared_ptr<PXMScreen> touchscreenForLocationID(uint32_t) override { return screen_; }
    PXMCursorAction actionForGesture(PXMGesture gesture) override {
        return gesture == PXMGestureFingerDrag ? PXMCursorActionScroll : PXMCursorActionMove;
    }
    double digitizerRotationForLocationID(uint32_t) override { return 0; }

  private:
    std::shared_ptr<PXMScreen> screen_;
};

// The 3M touchscreen on the simulated bus with the engine started on it. The input module
// reports the connection and the report layout on standard output; that stays out of the
// benchmark's table until quiet() is over.
class TenFingerPipeline {
  public:
    TenFingerPipeline() {
        simulated.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
        auto descriptor = loadDescriptor("3m_0596_0500.rdesc.txt");
        platform::sim::SimDeviceProperties properties;
        properties.locationID = 0x01100000;
        device = *simulated.hid->plugNew(descriptor, properties);
        tree = std::make_unique<platform::hid::ElementTree>(
            std::move(*platform::hid::parseReportDescriptor(descriptor)));
        PXMCursorUtilities::resetSharedInstance();
        std::fflush(stdout);
        savedStdout_ = dup(STDOUT_FILENO);
        devNull_ = open("/dev/null", O_WRONLY);
        dup2(devNull_, STDOUT_FILENO);
        delegate_ = std::make_shared<FixedScreenDelegate>(PXMScreen::allScreens().front());
        engine.delegate = delegate_;
        engine.start();
        simulated.runLoop->runPending();
    }
    ~TenFingerPipeline() {
        engine.stop();
        PXMCursorUtilities::resetSharedInstance();
    }
    // Standard output back, once the first frames have passed.
    void quietOver() {
        std::fflush(stdout);
        dup2(savedStdout_, STDOUT_FILENO);
        close(savedStdout_);
        close(devNull_);
    }
    void keepPostedEventsSmall() {
        if (simulated.events->posted().size() > 4096) simulated.events->clearPosted();
    }

    platform::sim::SimPlatform simulated;
    std::shared_ptr<platform::sim::SimHIDDevice> device;
    std::unique_ptr<platform::hid::ElementTree> tree;
    PXMTouchInputManager engine;

  private:
    std::shared_ptr<FixedScreenDelegate> delegate_;
    int savedStdout_ = -1;
    int devNull_ = -1;
};

void BM_PipelinePerTenContactReport(benchmark::State& state) {
    TenFingerPipeline pipeline;
    std::vector<std::vector<uint8_t>> reports = {tenFingerReport(*pipeline.tree, 0),
                                                 tenFingerReport(*pipeline.tree, 0.01)};
    for (int i = 0; i < 4; ++i) {  // layout, first frame, then moving frames
        pipeline.device->sendReport(reports[i % 2]);
        pipeline.simulated.runLoop->runPending();
    }
    pipeline.quietOver();
    size_t next = 0;
    for (auto _ : state) {
        pipeline.device->sendReport(reports[next]);
        pipeline.simulated.runLoop->runPending();
        next ^= 1;
        pipeline.keepPostedEventsSmall();
    }
    state.counters["events"] = static_cast<double>(pipeline.simulated.events->posted().size());
}
BENCHMARK(BM_PipelinePerTenContactReport);

// The engine's share of the same frame: ten contact updates and the end of the frame, as the
// input module hands them over.
void BM_EngineFrameOfTenContacts(benchmark::State& state) {
    platform::sim::SimPlatform simulated;
    simulated.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
    PXMCursorUtilities::resetSharedInstance();
    PXMTouchInputManager engine;
    auto delegate = std::make_shared<FixedScreenDelegate>(PXMScreen::allScreens().front());
    engine.delegate = delegate;
    constexpr uint32_t kLocation = 0x01100000;
    engine.didConnectTouchscreenWithLocationID(kLocation);
    double offset = 0;
    for (auto _ : state) {
        for (int finger = 0; finger < 10; ++finger) {
            engine.updateTouch(finger, kLocation, {0.05 + 0.09 * finger + offset, 0.4 + offset},
                               true, true);
        }
        engine.didProcessReportForLocationID(kLocation);
        offset = offset == 0 ? 0.01 : 0;
        if (simulated.events->posted().size() > 4096) simulated.events->clearPosted();
    }
    PXMCursorUtilities::resetSharedInstance();
}
BENCHMARK(BM_EngineFrameOfTenContacts);

// Decoding the same report alone: the floor of the whole path.
void BM_DecodeTenContactReport(benchmark::State& state) {
    auto descriptor = loadDescriptor("3m_0596_0500.rdesc.txt");
    auto tree = platform::hid::parseReportDescriptor(descriptor);
    auto report = tenFingerReport(*tree, 0);
    std::vector<ElementValue> values;
    for (auto _ : state) {
        values.clear();
        platform::hid::decodeReport(*tree, platform::hid::ReportType::Input, report, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_DecodeTenContactReport);

// An hour of ten fingers that never lift, one frame every 10 ms of virtual time (timers run
// between frames), moving slowly over the surface. The argument is how many minutes were played
// before the timed frames; the time per frame must be the same after 59 minutes as after none,
// or something grows with the touches' age (their location history, the posted events, the
// frame counters). With libpfm, --benchmark_perf_counters=INSTRUCTIONS adds the instructions.
void BM_TenFingerFrameAfterMinutes(benchmark::State& state) {
    constexpr double kFrame = 0.01;
    TenFingerPipeline pipeline;
    // A minute's cycle of positions: the fingers sweep 5 % of the surface and back.
    std::vector<std::vector<uint8_t>> reports;
    for (int step = 0; step < 6000; ++step) {
        double phase = step / 6000.0;
        reports.push_back(
            tenFingerReport(*pipeline.tree, 0.05 * (phase < 0.5 ? phase : 1 - phase) * 2));
    }
    size_t next = 0;
    auto play = [&] {
        pipeline.device->sendReport(reports[next]);
        next = (next + 1) % reports.size();
        pipeline.simulated.runLoop->advance(kFrame);
        pipeline.keepPostedEventsSmall();
    };
    for (int64_t frame = 0; frame < state.range(0) * 6000 + 2; ++frame) play();
    pipeline.quietOver();
    for (auto _ : state) play();
    state.counters["touches"] = static_cast<double>(pipeline.engine.activeTouches().size());
}
BENCHMARK(BM_TenFingerFrameAfterMinutes)->Arg(0)->Arg(30)->Arg(59)->Unit(benchmark::kMicrosecond);

// Reports as the console does, and keeps each benchmark's median real time (of its repetitions,
// or of its single run) for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Coloured only on a terminal, as the default reporter.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_.contains(name))) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::optional<double> median(const std::string& name) const {
        auto found = medians_.find(name);
        if (found == medians_.end()) return std::nullopt;
        return found->second;
    }

  private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto pipeline = reporter.median("BM_PipelinePerTenContactReport");
    auto decode = reporter.median("BM_DecodeTenContactReport");
    if (pipeline && decode && *decode > 0) {
        std::printf("pipeline %.0f ns / decode %.0f ns per 10-contact report = %.2f\n", *pipeline,
                    *decode, *pipeline / *decode);
    }
    benchmark::Shutdown();
    return 0;
}
