#include "Replay.h"

#include <cstdio>
#include <map>
#include <memory>

#include "engine/PXMTouchInputManager.h"
#include "platform/Services.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimRunLoop.h"

namespace mivu::replay {

namespace {
constexpr uint32_t kFirstLocation = 0x01100000;
constexpr uint32_t kLocationStep = 0x00100000;
// Long enough for every delayed removal after the last report, short enough to end a replay
// whose timers repeat for ever.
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

int runReplay(const std::vector<ReplayDevice>& devices, const ReplayOptions& options) {
    auto runLoop = std::make_shared<platform::sim::SimRunLoop>();
    auto hid = std::make_shared<platform::sim::SimHIDFacility>(runLoop);
    platform::install({runLoop, hid});

    std::vector<std::shared_ptr<platform::sim::SimHIDDevice>> plugged;
    for (const auto& device : devices) {
        auto created = hid->plugNew(device.recorded.descriptor, propertiesOf(device));
        if (!created) {
            std::fprintf(stderr, "device %d (%s): %s\n", device.recorded.index,
                         device.recorded.name.c_str(), created.error().c_str());
            return 1;
        }
        (*created)->scheduleRecording(device.recorded, 0);
        plugged.push_back(*created);
    }

    auto engine = std::make_unique<PXMTouchInputManager>();
    if (options.printTouches) {
        engine->frameObserver = [&engine](uint32_t) {
            std::fputs((engine->debugDescription() + "\n").c_str(), stdout);
        };
    }
    engine->start();
    runLoop->runUntilIdle(kIdleLimit);
    engine->stop();
    std::fflush(stdout);
    engine.reset();
    platform::uninstall();
    return 0;
}

}  // namespace mivu::replay
