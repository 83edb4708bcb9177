#pragma once

#include <memory>
#include <string>

#include "platform/Services.h"
#include "platform/qt/QtShell.h"

namespace mivu::desktop {

// The real platform of a Linux X11 desktop, on the Qt event loop of the running QApplication.
struct DesktopPlatform {
    platform::Services services;
    std::shared_ptr<platform::qt::QtShellFacility> shell;
};

// Builds every facility; null with the reason in `why` when the X server cannot be reached.
// `hid` replaces the hidraw facility when given (a simulated touchscreen).
std::unique_ptr<DesktopPlatform> makeDesktopPlatform(std::shared_ptr<platform::RunLoop> runLoop,
                                                     std::shared_ptr<platform::HIDFacility> hid,
                                                     std::string* why);

}  // namespace mivu::desktop
