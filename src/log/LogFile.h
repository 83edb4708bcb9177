#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mivu {

// Above this many bytes the log moves to the previous log ("MivuTouch.log.1", replacing an
// older one) and a new log begins: at start-up and whenever it passes the limit while running.
// The log directory thus holds about twice the limit at most, and the run before is always there.
constexpr uintmax_t kLogSizeLimit = 1'000'000;

// The log file, "MivuTouch/MivuTouch.log" in the user's XDG state directory: $XDG_STATE_HOME
// when it is an absolute path, otherwise ~/.local/state. Absent when no home directory is known.
std::optional<std::string> logFileLocation();

// The path computed by setUpLogFile(); empty before it ran.
const std::string& mivuLogPath();

// The previous log beside `logPath`: the same name with ".1" appended.
std::string previousLogLocation(const std::string& logPath);

// The first steps of the application: computes mivuLogPath, creates its directory when missing,
// moves a log over kLogSizeLimit bytes to the previous log, sends standard output into the log
// (appending) and makes it line-buffered. Failures are ignored; start-up continues.
void setUpLogFile();

// After setUpLogFile(): when the log has passed kLogSizeLimit bytes, moves it to the previous
// log, reopens standard output onto a new log and says so in its first line. Called after every
// log line and where standard output gets much text (touchscreens connecting); does nothing
// without the set-up, or while the log is within the limit.
void keepLogWithinLimit();

// The timestamp of a log line for `secondsSinceEpoch`: "2026-12-18T12:47:00Z".
std::string logTimestamp(int64_t secondsSinceEpoch);

}  // namespace mivu
