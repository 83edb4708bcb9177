#pragma once

#include <memory>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/sim/SimHID.h"

namespace mivu::platform::sim {

class SimHIDManager;

// The bus that a facility and its managers share. Managers register themselves while they live.
struct SimHIDFacility::State {
    std::shared_ptr<RunLoop> runLoop;
    std::vector<std::shared_ptr<SimHIDDevice>> plugged;  // in plug order
    std::vector<SimHIDManager*> managers;
    HIDAccess access = HIDAccess::Granted;
    bool grantOnRequest = false;
    int accessRequests = 0;
};

}  // namespace mivu::platform::sim
