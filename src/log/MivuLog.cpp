#include "log/MivuLog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "log/LogFile.h"

namespace mivu {

void mivuLog(const std::string& message) {
    auto now = std::chrono::system_clock::now();
    std::string line =
        logTimestamp(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) +
        " " + message + "\n";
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

}  // namespace mivu
