#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Files.h"

namespace mivu::platform::sim {

// Files held in memory, path to contents.
class SimFileFacility final : public FileFacility {
  public:
    std::string temporaryDirectory() const override { return tempDirectory; }
    bool removeItem(const std::string& path) override;
    bool moveItem(const std::string& from, const std::string& to) override;
    std::optional<std::string> makePrivateDirectory() override;
    void removePrivateDirectory(const std::string& path) override;

    void write(const std::string& path, std::string contents) { files[path] = std::move(contents); }
    std::optional<std::string> contents(const std::string& path) const;
    bool exists(const std::string& path) const { return files.count(path) != 0; }

    std::string tempDirectory = "/tmp";
    // Private directories are made as cacheDirectory + "/mivutouch/update-" + a number.
    std::string cacheDirectory = "/home/user/.cache";
    std::set<std::string> privateDirectories;
    // Set: no private directory can be made, as on a full or read-only cache.
    bool privateDirectoriesFail = false;
    std::map<std::string, std::string> files;
    // Paths whose removal fails, as for a file another user owns.
    std::set<std::string> undeletable;

  private:
    int directoriesMade_ = 0;
};

}  // namespace mivu::platform::sim
