// The whole multi-touch path for one 10-contact report: report bytes into the simulated device,
// values through the input module's queue, contacts into the touch engine, the cursor decision and
// the posted scroll event.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

void BM_PipelinePerTenContactReport(benchmark::State& state) {
    platform::sim::SimPlatform simulated;
    simulated.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
    auto descriptor = loadDescriptor("3m_0596_0500.rdesc.txt");
    platform::sim::SimDeviceProperties properties;
    properties.locationID = 0x01100000;
    auto device = *simulated.hid->plugNew(descriptor, properties);
    auto tree = platform::hid::parseReportDescriptor(descriptor);
    std::vector<std::vector<uint8_t>> reports = {tenFingerReport(*tree, 0),
                                                 tenFingerReport(*tree, 0.01)};

    PXMCursorUtilities::resetSharedInstance();
    // The input module reports the connection and the report layout on standard output; keep
    // that out of the benchmark's table.
    std::fflush(stdout);
    int savedStdout = dup(STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    PXMTouchInputManager engine;
    auto delegate = std::make_shared<FixedScreenDelegate>(PXMScreen::allScreens().front());
    engine.delegate = delegate;
    engine.start();
    simulated.runLoop->runPending();
    for (int i = 0; i < 4; ++i) {  // layout, first frame, then moving frames
        device->sendReport(reports[i % 2]);
        simulated.runLoop->runPending();
    }
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    close(devNull);
    size_t next = 0;
    for (auto _ : state) {
        device->sendReport(reports[next]);
        simulated.runLoop->runPending();
        next ^= 1;
        if (simulated.events->posted().size() > 4096) simulated.events->clearPosted();
    }
    state.counters["events"] = static_cast<double>(simulated.events->posted().size());
    engine.stop();
    PXMCursorUtilities::resetSharedInstance();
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

}  // namespace

BENCHMARK_MAIN();
