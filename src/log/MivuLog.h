#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mivu {

// Appends one line to the log file: the UTC time (ISO 8601, whole seconds, "Z"), a space and the
// message as given. The path is derived again on every call, so a log file deleted while the
// application runs is begun anew. Never reports a failure.
void mivuLog(const std::string& message);

// For tests: where mivuLog's finished lines (line feed included) go instead of the log file, and
// the clock they are stamped with, in seconds since 1970 UTC. An empty function puts back the
// log file or the system clock. Both are process-wide; a test sets and resets them.
using MivuLogSink = std::function<void(const std::string& line)>;
using MivuLogClock = std::function<int64_t()>;
void setMivuLogSink(MivuLogSink sink);
void setMivuLogClock(MivuLogClock clock);

}  // namespace mivu
