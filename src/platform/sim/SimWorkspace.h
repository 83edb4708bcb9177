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
    std::optional<double> mainMenuBarHeight(const Rect& display) const override {
        menuBarDisplays.push_back(display);
        return menuBarHeight;
    }
    std::vector<WindowInfo> onScreenWindows() const override { return windows; }

    std::optional<ProcessID> frontmost;
    std::map<ProcessID, std::string> bundleIdentifiers;
    std::optional<double> menuBarHeight;        // on every display
    mutable std::vector<Rect> menuBarDisplays;  // the displays asked for, in order
    std::vector<WindowInfo> windows;            // front to back
};

}  // namespace mivu::platform::sim
