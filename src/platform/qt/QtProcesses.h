#pragma once

#include "platform/Processes.h"

namespace mivu::platform::qt {

// Programs through QProcess (an argument vector, never a shell) and files handed to the desktop
// through QDesktopServices.
class QtProcessFacility final : public ProcessFacility {
  public:
    void run(const std::string& executable, const std::vector<std::string>& arguments,
             ExitCompletion completion) override;
    bool openWithDefaultApplication(const std::string& path) override;
};

}  // namespace mivu::platform::qt
