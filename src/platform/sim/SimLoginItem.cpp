#include "platform/sim/SimLoginItem.h"

namespace mivu::platform::sim {

std::optional<std::string> SimLoginItemFacility::registerAndReturnError() {
    ++registrations;
    if (failure) return failure;
    current = LoginItemStatus::enabled;
    return std::nullopt;
}

std::optional<std::string> SimLoginItemFacility::unregisterAndReturnError() {
    ++unregistrations;
    if (failure) return failure;
    current = LoginItemStatus::notRegistered;
    return std::nullopt;
}

}  // namespace mivu::platform::sim
