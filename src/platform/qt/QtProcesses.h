#pragma once

#include <optional>
#include <string>

#include "platform/Processes.h"

namespace mivu::platform::qt {

// Programs through QProcess (an argument vector, never a shell). Files are handed to the desktop
// through its opener program, xdg-open, whose exit is waited for (with a plain desktop it runs the
// application itself and exits with it; a desktop of its own may pass the file on and exit at
// once); where there is no opener, through QDesktopServices, which tells nothing of the exit.
class QtProcessFacility final : public ProcessFacility {
  public:
    // `opener`: the program that opens a file given as its one argument; absent: xdg-open as
    // found on PATH when a file is opened.
    explicit QtProcessFacility(std::optional<std::string> opener = std::nullopt);

    void run(const std::string& executable, const std::vector<std::string>& arguments,
             ExitCompletion completion) override;
    void openWithDefaultApplication(const std::string& path, ExitCompletion completion) override;

  private:
    std::optional<std::string> opener_;
};

}  // namespace mivu::platform::qt
