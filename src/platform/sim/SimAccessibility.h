#pragma once

#include <vector>

#include "platform/Accessibility.h"

namespace mivu::platform::sim {

// A configurable accessibility permission that records how it was asked.
class SimAccessibilityFacility final : public AccessibilityFacility {
  public:
    bool isProcessTrusted(bool prompt) override;

    bool trusted = false;
    // The prompt flag of every question, in order.
    std::vector<bool> questions;
    // Questions with the prompt flag while untrusted: the prompts the system would have shown.
    int promptsShown = 0;
};

}  // namespace mivu::platform::sim
