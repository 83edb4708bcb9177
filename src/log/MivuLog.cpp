#include "log/MivuLog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "log/LogFile.h"

namespace mivu {

namespace {

MivuLogSink& sinkHook() {
    static MivuLogSink sink;
    return sink;
}

MivuLogClock& clockHook() {
    static MivuLogClock clock;
    return clock;
}

int64_t secondsNow() {
    if (const auto& clock = clockHook()) return clock();
    auto now = std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

void appendToLogFile(const std::string& line) {
    auto location = logFileLocation();
    if (!location) return;
    std::FILE* file = std::fopen(location->c_str(), "a");
    if (!file) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(*location).parent_path(), error);
        file = std::fopen(location->c_str(), "a");
    }
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

}  // namespace

void mivuLog(const std::string& message) {
    std::string line = logTimestamp(secondsNow()) + " " + message + "\n";
    if (const auto& sink = sinkHook()) {
        sink(line);
    } else {
        appendToLogFile(line);
        keepLogWithinLimit();
    }
}

void setMivuLogSink(MivuLogSink sink) {
    sinkHook() = std::move(sink);
}

void setMivuLogClock(MivuLogClock clock) {
    clockHook() = std::move(clock);
}

}  // namespace mivu
