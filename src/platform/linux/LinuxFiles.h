#pragma once

#include "platform/Files.h"

namespace mivu::platform::linux {

// Files of the running user, through the system calls themselves, so that no library's fallback
// follows a link planted at a target. The temporary directory is TMPDIR when absolute, else /tmp;
// private directories are made in "mivutouch" under XDG_CACHE_HOME when absolute, else
// ~/.cache.
//
// Making the facility ignores SIGXFSZ for the process: under a file-size limit (ulimit -f) a
// write past it then fails (EFBIG) and the download that made it fails, instead of the signal
// ending the application.
class LinuxFileFacility final : public FileFacility {
  public:
    LinuxFileFacility();
    std::string temporaryDirectory() const override;
    bool removeItem(const std::string& path) override;
    bool moveItem(const std::string& from, const std::string& to) override;
    std::optional<std::string> makePrivateDirectory() override;
    void removePrivateDirectory(const std::string& path) override;
};

}  // namespace mivu::platform::linux
