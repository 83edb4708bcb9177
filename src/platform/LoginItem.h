#pragma once

#include <optional>
#include <string>

namespace mivu::platform {

enum class LoginItemStatus : int {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
};

// Whether the system starts this application when the user logs in.
class LoginItemFacility {
  public:
    virtual ~LoginItemFacility() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns the error's localized description, or nothing on success.
    virtual std::optional<std::string> registerAndReturnError() = 0;
    virtual std::optional<std::string> unregisterAndReturnError() = 0;
};

}  // namespace mivu::platform
