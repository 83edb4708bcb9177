#include "platform/sim/SimWorkspace.h"

namespace mivu::platform::sim {

std::optional<std::string> SimWorkspaceFacility::bundleIdentifier(ProcessID process) const {
    auto found = bundleIdentifiers.find(process);
    if (found == bundleIdentifiers.end()) return std::nullopt;
    return found->second;
}

}  // namespace mivu::platform::sim
