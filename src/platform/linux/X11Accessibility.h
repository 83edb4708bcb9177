#pragma once

#include "platform/Accessibility.h"

namespace mivu::platform::linux {

// Posting events through XTest and reading the pointer need no permission on X11: every client
// of the display may, so the process is trusted and no prompt is shown.
class X11AccessibilityFacility final : public AccessibilityFacility {
  public:
    bool isProcessTrusted(bool prompt) override;
};

}  // namespace mivu::platform::linux
