#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace mivu::platform {

using ProcessID = int32_t;

// One on-screen window, as the window list describes it. Bounds are absolute coordinates.
struct WindowInfo {
    ProcessID ownerPID = 0;
    std::optional<std::string> ownerName;
    Rect bounds;
    bool operator==(const WindowInfo&) const = default;
};

// Running applications and their windows.
class WorkspaceFacility {
  public:
    virtual ~WorkspaceFacility() = default;
    virtual std::optional<ProcessID> frontmostApplication() const = 0;
    virtual std::optional<std::string> bundleIdentifier(ProcessID process) const = 0;
    // Height of this application's main menu bar on the display whose frame (absolute
    // coordinates) is given; absent when it has no main menu.
    virtual std::optional<double> mainMenuBarHeight(const Rect& display) const = 0;
    // On-screen windows without desktop elements, front to back.
    virtual std::vector<WindowInfo> onScreenWindows() const = 0;
};

}  // namespace mivu::platform
