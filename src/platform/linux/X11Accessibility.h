#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/linux/X11Workspace.h"

namespace mivu::platform::linux {

// Posting events through XTest and reading the pointer need no permission on X11: every client
// of the display may, so the process is trusted and no prompt is shown.
//
// Elements come from AT-SPI: the element at a point is asked of the one application that owns
// the topmost window there, never of the others, and each question waits at most
// kTimeoutMilliseconds, so that a hung application cannot hold up the pointer for long.
class X11AccessibilityFacility final : public AccessibilityFacility {
  public:
    static constexpr int kTimeoutMilliseconds = 150;
    // Switching the toolkits' accessibility on happens once, at the start; the bus launcher may
    // have to be started for it.
    static constexpr int kEnableTimeoutMilliseconds = 2000;

    // Trust only: finds no elements.
    X11AccessibilityFacility() = default;
    // Trust and elements. Switches the toolkits' accessibility on (without it, Qt applications
    // show no elements) and connects to the accessibility bus.
    explicit X11AccessibilityFacility(std::shared_ptr<X11WorkspaceFacility> workspace);

    bool isProcessTrusted(bool prompt) override;
    std::shared_ptr<AccessibilityElement> elementAtPosition(Point location) override;

  private:
    std::shared_ptr<X11WorkspaceFacility> workspace_;
};

}  // namespace mivu::platform::linux
