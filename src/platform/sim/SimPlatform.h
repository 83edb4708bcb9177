#pragma once

#include <memory>

#include "platform/Services.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimCursor.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimEvents.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimSettingsStorage.h"
#include "platform/sim/SimShell.h"
#include "platform/sim/SimUSBRegistry.h"
#include "platform/sim/SimWorkspace.h"

namespace mivu::platform::sim {

// Every simulated facility on one virtual clock, installed as the process's services while the
// object lives.
class SimPlatform {
  public:
    SimPlatform();
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    std::shared_ptr<SimRunLoop> runLoop = std::make_shared<SimRunLoop>();
    std::shared_ptr<SimHIDFacility> hid = std::make_shared<SimHIDFacility>(runLoop);
    std::shared_ptr<SimDisplayFacility> displays = std::make_shared<SimDisplayFacility>(runLoop);
    std::shared_ptr<SimEventFacility> events = std::make_shared<SimEventFacility>(runLoop);
    std::shared_ptr<SimEventTapFacility> eventTap = std::make_shared<SimEventTapFacility>();
    std::shared_ptr<SimCursorFacility> cursor = std::make_shared<SimCursorFacility>(events);
    std::shared_ptr<SimWorkspaceFacility> workspace = std::make_shared<SimWorkspaceFacility>();
    // The settings store starts empty; seed settingsStorage to give it stored values.
    std::shared_ptr<SimSettingsStorage> settingsStorage = std::make_shared<SimSettingsStorage>();
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(settingsStorage);
    std::shared_ptr<SimUSBRegistryFacility> usbRegistry =
        std::make_shared<SimUSBRegistryFacility>();
    std::shared_ptr<SimAccessibilityFacility> accessibility =
        std::make_shared<SimAccessibilityFacility>();
    std::shared_ptr<SimLoginItemFacility> loginItem = std::make_shared<SimLoginItemFacility>();
    std::shared_ptr<SimShellFacility> shell = std::make_shared<SimShellFacility>(runLoop);
    std::shared_ptr<SimFileFacility> files = std::make_shared<SimFileFacility>();
    std::shared_ptr<SimNetworkFacility> network =
        std::make_shared<SimNetworkFacility>(runLoop, files);
    std::shared_ptr<SimProcessFacility> processes = std::make_shared<SimProcessFacility>(runLoop);
};

}  // namespace mivu::platform::sim
