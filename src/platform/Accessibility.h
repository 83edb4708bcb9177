#pragma once

namespace mivu::platform {

// The system's accessibility permission: whether this process may control the computer.
class AccessibilityFacility {
  public:
    virtual ~AccessibilityFacility() = default;
    // Whether the process is trusted. With `prompt`, an untrusted process makes the system show
    // its own permission prompt; the answer does not wait for the user.
    virtual bool isProcessTrusted(bool prompt) = 0;
};

}  // namespace mivu::platform
