#pragma once

#include <string>

#include "platform/Permissions.h"

namespace mivu::platform::sim {

// A configurable input-monitoring permission that counts the requests.
class SimPermissionFacility final : public PermissionFacility {
  public:
    AccessResult checkInputMonitoringAccess() override { return inputMonitoring; }
    bool requestInputMonitoringAccess() override {
        ++requests;
        return inputMonitoring == AccessResult::granted;
    }
    std::string inputMonitoringAdvice() const override { return advice; }

    AccessResult inputMonitoring = AccessResult::granted;
    std::string advice;
    int requests = 0;
};

}  // namespace mivu::platform::sim
