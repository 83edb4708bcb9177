#include "log/LogFile.h"

#include "log/MivuLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace mivu {

namespace fs = std::filesystem;

namespace {
std::string& storedLogPath() {
    static std::string path;
    return path;
}

std::optional<std::string> homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home);
    return std::nullopt;
}

std::optional<fs::path> stateDirectory() {
    // XDG base directories ignore a relative path here.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && fs::path(state).is_absolute()) return fs::path(state);
    auto home = homeDirectory();
    if (!home) return std::nullopt;
    return fs::path(*home) / ".local" / "state";
}

bool isOversized(const fs::path& path) {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    return !error && size > kLogSizeLimit;
}

// False when there is nothing to move, or it cannot be moved: the log then grows on.
bool moveToPreviousLog(const std::string& path) {
    if (!isOversized(path)) return false;
    std::error_code error;
    fs::rename(path, previousLogLocation(path), error);
    return !error;
}

void sendStandardOutputTo(const std::string& path) {
    if (std::freopen(path.c_str(), "a", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 0);
}
}  // namespace

std::optional<std::string> logFileLocation() {
    auto directory = stateDirectory();
    if (!directory) return std::nullopt;
    return (*directory / "MivuTouch" / "MivuTouch.log").string();
}

const std::string& mivuLogPath() {
    return storedLogPath();
}

std::string previousLogLocation(const std::string& logPath) {
    return logPath + ".1";
}

// A log whose directory is missing would otherwise never appear, so the directory is created.
void setUpLogFile() {
    auto location = logFileLocation();
    if (!location) return;
    storedLogPath() = *location;
    std::error_code error;
    fs::create_directories(fs::path(*location).parent_path(), error);
    moveToPreviousLog(*location);
    sendStandardOutputTo(*location);
}

void keepLogWithinLimit() {
    const std::string& path = storedLogPath();
    if (path.empty()) return;
    std::fflush(stdout);
    if (!moveToPreviousLog(path)) return;
    sendStandardOutputTo(path);
    mivuLog("log vervolgd; het vorige deel staat in " +
            fs::path(previousLogLocation(path)).filename().string());
}

std::string logTimestamp(int64_t secondsSinceEpoch) {
    std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace mivu
