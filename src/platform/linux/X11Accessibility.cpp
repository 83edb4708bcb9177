#include "platform/linux/X11Accessibility.h"

namespace mivu::platform::linux {

bool X11AccessibilityFacility::isProcessTrusted(bool) {
    return true;
}

}  // namespace mivu::platform::linux
