#pragma once

#include <atspi/atspi-constants.h>

#include <string>

namespace mivu::platform::linux {

// The role name an AT-SPI role goes by in the accessibility facility ("AXScrollArea",
// "AXButton" …). A text role reads as a text area when it holds several lines and as a text
// field otherwise. Roles without a counterpart are "AXUnknown".
std::string axRoleName(AtspiRole role, bool multiLine = false);

}  // namespace mivu::platform::linux
