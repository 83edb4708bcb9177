#pragma once

#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Services.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11Workspace.h"

namespace mivu::platform::linux {

// The X11 facilities on one connection of their own, reading its events on the run loop.
struct X11Facilities {
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11DisplayFacility> displays;
    std::shared_ptr<X11EventFacility> events;
    std::shared_ptr<X11CursorFacility> cursor;
    std::shared_ptr<X11WorkspaceFacility> workspace;
    std::shared_ptr<X11AccessibilityFacility> accessibility;

    // Connects to `display` (DISPLAY when empty); null with the reason in `why` when the X
    // server cannot be reached. `toolkitDoubleClickInterval` answers when the desktop publishes
    // no double-click interval (the application passes Qt's style hint).
    static std::unique_ptr<X11Facilities> open(
        std::shared_ptr<RunLoop> runLoop, const std::string& display, std::string* why = nullptr,
        X11EventFacility::IntervalSource toolkitDoubleClickInterval = {});

    // Puts these facilities into `services`.
    void installInto(Services& services) const;
};

}  // namespace mivu::platform::linux
