#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mivu {

// Above this many bytes the log is begun anew at start-up.
constexpr uintmax_t kLogSizeLimit = 1'000'000;

// The log file, "MivuTouch/MivuTouch.log" in the user's XDG state directory: $XDG_STATE_HOME
// when it is an absolute path, otherwise ~/.local/state. Absent when no home directory is known.
std::optional<std::string> logFileLocation();

// The path computed by setUpLogFile(); empty before it ran.
const std::string& mivuLogPath();

// The first steps of the application: computes mivuLogPath, creates its directory when missing,
// deletes a log over kLogSizeLimit bytes, sends standard output into the log (appending) and
// makes it line-buffered. Failures are ignored; start-up continues.
void setUpLogFile();

// The timestamp of a log line for `secondsSinceEpoch`: "2026-12-18T12:47:00Z".
std::string logTimestamp(int64_t secondsSinceEpoch);

}  // namespace mivu
