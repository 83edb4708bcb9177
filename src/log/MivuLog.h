#pragma once

#include <string>

namespace mivu {

// Appends one line to the log file: the UTC time (ISO 8601, whole seconds, "Z"), a space and the
// message as given. The path is derived again on every call, so a log file deleted while the
// application runs is begun anew. Never reports a failure.
void mivuLog(const std::string& message);

}  // namespace mivu
