#include "platform/sim/SimAccessibility.h"

namespace mivu::platform::sim {

bool SimAccessibilityFacility::isProcessTrusted(bool prompt) {
    questions.push_back(prompt);
    if (prompt && !trusted) ++promptsShown;
    return trusted;
}

}  // namespace mivu::platform::sim
