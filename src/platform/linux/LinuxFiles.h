#pragma once

#include "platform/Files.h"

namespace mivu::platform::linux {

// Files of the running user, through the system calls themselves, so that no library's fallback
// follows a link planted at a target. The temporary directory is TMPDIR when absolute, else /tmp.
class LinuxFileFacility final : public FileFacility {
  public:
    std::string temporaryDirectory() const override;
    bool removeItem(const std::string& path) override;
    bool moveItem(const std::string& from, const std::string& to) override;
};

}  // namespace mivu::platform::linux
