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

    void write(const std::string& path, std::string contents) { files[path] = std::move(contents); }
    std::optional<std::string> contents(const std::string& path) const;
    bool exists(const std::string& path) const { return files.count(path) != 0; }

    std::string tempDirectory = "/tmp";
    std::map<std::string, std::string> files;
    // Paths whose removal fails, as for a file another user owns.
    std::set<std::string> undeletable;
};

}  // namespace mivu::platform::sim
