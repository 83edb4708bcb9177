#include "platform/sim/SimFiles.h"

#include <iterator>

namespace mivu::platform::sim {

bool SimFileFacility::removeItem(const std::string& path) {
    if (undeletable.count(path) != 0) return false;
    return files.erase(path) != 0;
}

bool SimFileFacility::moveItem(const std::string& from, const std::string& to) {
    auto source = files.find(from);
    if (source == files.end() || files.count(to) != 0) return false;
    std::string moved = std::move(source->second);
    files.erase(source);
    files[to] = std::move(moved);
    return true;
}

std::optional<std::string> SimFileFacility::makePrivateDirectory() {
    if (privateDirectoriesFail) return std::nullopt;
    std::string path = cacheDirectory + "/mivutouch/update-" + std::to_string(++directoriesMade_);
    privateDirectories.insert(path);
    return path;
}

void SimFileFacility::removePrivateDirectory(const std::string& path) {
    std::string prefix = path + "/";
    for (auto file = files.begin(); file != files.end();) {
        file = file->first.rfind(prefix, 0) == 0 ? files.erase(file) : std::next(file);
    }
    privateDirectories.erase(path);
}

std::optional<std::string> SimFileFacility::contents(const std::string& path) const {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

}  // namespace mivu::platform::sim
