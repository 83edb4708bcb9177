#pragma once

#include <memory>

#include "platform/Services.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimEvents.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimRunLoop.h"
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
    std::shared_ptr<SimWorkspaceFacility> workspace = std::make_shared<SimWorkspaceFacility>();
};

}  // namespace mivu::platform::sim
