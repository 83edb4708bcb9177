#pragma once

#include <string>

namespace mivu::platform {

enum class AccessResult : int { granted = 0, denied = 1, unknown = 2 };

// The input-monitoring permission: whether this process may read the touchscreens.
class PermissionFacility {
  public:
    virtual ~PermissionFacility() = default;
    virtual AccessResult checkInputMonitoringAccess() = 0;
    // Asks for the permission (the system's prompt, where it has one) without waiting for the
    // user; true when it is granted.
    virtual bool requestInputMonitoringAccess() = 0;
    // What the user must do to grant it, as one line for the log; empty where the system's own
    // prompt tells them.
    virtual std::string inputMonitoringAdvice() const = 0;
};

}  // namespace mivu::platform
