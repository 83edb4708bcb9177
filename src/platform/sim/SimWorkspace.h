#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace mivu::platform::sim {

// A configurable set of applications and windows.
class SimWorkspaceFacility final : public WorkspaceFacility {
  public:
    std::optional<ProcessID> frontmostApplication() const override { return frontmost; }
    std::optional<std::string> bundleIdentifier(ProcessID process) const override;
    std::optional<double> mainMenuBarHeight() const override { return menuBarHeight; }
    std::vector<WindowInfo> onScreenWindows() const override { return windows; }

    std::optional<ProcessID> frontmost;
    std::map<ProcessID, std::string> bundleIdentifiers;
    std::optional<double> menuBarHeight;
    std::vector<WindowInfo> windows;  // front to back
};

}  // namespace mivu::platform::sim
