#pragma once

#include <optional>
#include <string>

#include "platform/LoginItem.h"

namespace mivu::platform::sim {

// A login item that records its registrations; a set failure makes the next calls fail.
class SimLoginItemFacility final : public LoginItemFacility {
  public:
    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerAndReturnError() override;
    std::optional<std::string> unregisterAndReturnError() override;

    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<std::string> failure;
    int registrations = 0;
    int unregistrations = 0;
};

}  // namespace mivu::platform::sim
