#include "platform/linux/X11Accessibility.h"

#include <unistd.h>

#include <utility>

#include "platform/linux/AtspiElements.h"

namespace mivu::platform::linux {

X11AccessibilityFacility::X11AccessibilityFacility(std::shared_ptr<X11WorkspaceFacility> workspace)
    : workspace_(std::move(workspace)) {
    enableToolkitAccessibility(kEnableTimeoutMilliseconds);
    atspi::connect(kTimeoutMilliseconds);
}

bool X11AccessibilityFacility::isProcessTrusted(bool) {
    return true;
}

std::shared_ptr<AccessibilityElement> X11AccessibilityFacility::elementAtPosition(Point location) {
    if (!workspace_ || !atspi::connect(kTimeoutMilliseconds)) return nullptr;
    auto window = workspace_->windowAt(location);
    if (!window || window->ownerPID == 0) return nullptr;
    // Our own windows (the debug overlay, the settings window) would have to answer on this very
    // thread, which waits for the answer: every question would run into the time-out.
    if (window->ownerPID == getpid()) return nullptr;
    return atspi::elementAt(window->ownerPID, location, window->bounds);
}

}  // namespace mivu::platform::linux
