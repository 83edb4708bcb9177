#pragma once

#include <string>

namespace mivu::platform::linux {

// Tells of a failure the user can meet (a device that cannot be read or opened, a lost X server,
// a missing extension): one line on standard error, for a terminal the program was started
// from, and the same line in the log file through mivuLog, where a bug report finds it. Call it
// once per failure.
void reportFailure(const std::string& message);

}  // namespace mivu::platform::linux
