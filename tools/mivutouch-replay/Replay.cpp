#include "Replay.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "EventPrinter.h"
#include "RecordingNotices.h"
#include "app/Application.h"
#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"
#include "platform/hid/TextExcerpt.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::replay {

namespace {
constexpr uint32_t kFirstLocation = 0x01100000;
constexpr uint32_t kLocationStep = 0x00100000;
// After the last report: long enough for every delayed removal and momentum, short enough to end
// a replay whose timers repeat for ever.
constexpr double kIdleLimit = 3600;

std::string physicalDevice(const std::string& path) {
    auto input = path.find("/input");
    return input == std::string::npos ? path : path.substr(0, input);
}

platform::sim::SimDeviceProperties propertiesOf(const ReplayDevice& device) {
    platform::sim::SimDeviceProperties properties;
    properties.locationID = device.locationID;
    properties.vendorID = device.recorded.vendorID.value_or(0);
    properties.productID = device.recorded.productID.value_or(0);
    properties.product = device.recorded.name;
    return properties;
}
}  // namespace

std::vector<ReplayDevice> assignLocations(const std::vector<platform::hid::Recording>& recordings) {
    std::vector<ReplayDevice> devices;
    std::map<std::string, uint32_t> locationsByPhysicalDevice;
    uint32_t next = kFirstLocation;
    for (const auto& recording : recordings) {
        for (const auto& recorded : recording.devices) {
            uint32_t location = next;
            if (recorded.physicalPath.empty()) {
                next += kLocationStep;
            } else {
                auto [entry, added] =
                    locationsByPhysicalDevice.emplace(physicalDevice(recorded.physicalPath), next);
                if (added) next += kLocationStep;
                location = entry->second;
            }
            devices.push_back({recorded, location});
        }
    }
    return devices;
}

namespace {

double lastReportTime(const std::vector<ReplayDevice>& devices) {
    double last = 0;
    for (const auto& device : devices) {
        for (const auto& report : device.recorded.reports) last = std::max(last, report.time);
    }
    return last;
}

// Where the tool's own lines go: standard output, or with --events-only a copy of it while the
// system's printed lines are sent nowhere.
std::FILE* toolOutput(const ReplayOptions& options) {
    if (options.output) return options.output;
    bool eventsOnly = options.eventsOnly;
    if (!eventsOnly) return stdout;
    std::fflush(stdout);
    std::FILE* copy = fdopen(dup(fileno(stdout)), "w");
    if (!copy || !std::freopen("/dev/null", "w", stdout)) return nullptr;
    return copy;
}

using SimDevices = std::vector<std::shared_ptr<platform::sim::SimHIDDevice>>;

std::optional<SimDevices> plugDevices(const std::vector<ReplayDevice>& devices,
                                      platform::sim::SimHIDFacility& hid, std::FILE* notices) {
    SimDevices plugged;
    for (const auto& device : devices) {
        auto created = hid.plugNew(device.recorded.descriptor, propertiesOf(device));
        if (!created) {
            std::fprintf(notices, "mivutouch-replay: device %d (%s): %s\n", device.recorded.index,
                         platform::hid::quotedExcerpt(device.recorded.name).c_str(),
                         created.error().c_str());
            return std::nullopt;
        }
        for (const auto& notice : recordingNotices(device.recorded)) {
            std::fprintf(notices, "mivutouch-replay: %s\n", notice.c_str());
        }
        (*created)->scheduleRecording(device.recorded, 0);
        plugged.push_back(*created);
    }
    return plugged;
}

}  // namespace

int runReplay(const std::vector<ReplayDevice>& devices, const ReplayOptions& options) {
    auto specs = options.displays.empty() ? std::vector<DisplaySpec>{defaultDisplaySpec()}
                                          : options.displays;
    auto displayList = simulatedDisplays(specs);
    if (!displayList) {
        std::fprintf(options.notices, "mivutouch-replay: %s\n", displayList.error().c_str());
        return 2;
    }
    std::FILE* out = toolOutput(options);
    if (!out) {
        std::fprintf(options.notices, "mivutouch-replay: cannot separate the event output\n");
        return 1;
    }
    platform::sim::SimPlatform simulated;
    simulated.displays->setDisplays(*displayList);
    platform::services().events =
        std::make_shared<EventPrinter>(simulated.events, simulated.runLoop, out);
    auto plugged = plugDevices(devices, *simulated.hid, options.notices);
    if (!plugged) return 1;

    PXMCursorUtilities::resetSharedInstance();
    seedStore(options.model, *simulated.settingsStorage);
    // The core as the application starts it; its launch runs on the loop's first turn.
    auto application = std::make_unique<Application>(StartOptions::core());
    std::shared_ptr<PXMTouchInputManager> engine = application->delegate().model->touchManager;
    if (options.traceGestures) {
        PXMTouchInputManager::setTransitionTrace([&simulated, out](const std::string& line) {
            std::fflush(stdout);
            std::fprintf(out, "%.6f %s\n", simulated.runLoop->now(), line.c_str());
        });
    }
    if (options.printTouches) {
        engine->frameObserver = [&engine, out](uint32_t) {
            std::fflush(stdout);
            std::fputs((engine->debugDescription() + "\n").c_str(), out);
        };
    }
    // Every report plays, however long the pauses between them; only then may the clock stop.
    if (options.tail) {
        simulated.runLoop->advance(lastReportTime(devices) + *options.tail);
    } else {
        simulated.runLoop->advance(lastReportTime(devices));
        simulated.runLoop->runUntilIdle(kIdleLimit);
    }
    // A recording may end with fingers still down (cut off mid-drag); unplugged, the
    // touchscreens end their touches as a real disconnection does, and the removals play out.
    for (const auto& device : *plugged) simulated.hid->unplug(device);
    simulated.runLoop->runUntilIdle(kIdleLimit);
    application->terminate();
    PXMTouchInputManager::setTransitionTrace(nullptr);
    engine.reset();
    application.reset();
    PXMCursorUtilities::resetSharedInstance();
    std::fflush(stdout);
    std::fflush(out);
    return 0;
}

}  // namespace mivu::replay
