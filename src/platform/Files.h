#pragma once

#include <optional>
#include <string>

namespace mivu::platform {

// The file operations the shell needs. Paths are absolute. Neither operation follows a symbolic
// link at the path it is given.
class FileFacility {
  public:
    virtual ~FileFacility() = default;
    // The user's directory for temporary files, without a trailing "/".
    virtual std::string temporaryDirectory() const = 0;
    // Removes the file (or the link itself) at `path`; false when nothing was removed.
    virtual bool removeItem(const std::string& path) = 0;
    // Moves the file at `from` to `to`. Replaces nothing: fails when anything, a dangling link
    // included, is at `to` already.
    virtual bool moveItem(const std::string& from, const std::string& to) = 0;
    // A new, empty directory under the user's cache directory that only this user may enter
    // (mode 0700), with a name no one could have known in advance; absent when none can be made.
    virtual std::optional<std::string> makePrivateDirectory() = 0;
    // Removes a directory made by makePrivateDirectory() with the files in it.
    virtual void removePrivateDirectory(const std::string& path) = 0;
};

}  // namespace mivu::platform
