#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mivu::platform {

// Other programs: run one and learn its exit status, or hand a file to the desktop.
class ProcessFacility {
  public:
    // The exit status; absent when the program could not be started or did not exit normally.
    using ExitCompletion = std::function<void(std::optional<int> exitStatus)>;

    virtual ~ProcessFacility() = default;
    // Runs `executable` (an absolute path) with `arguments` as its argument vector, no shell
    // involved; the completion runs later on the main run loop, once the program has exited.
    virtual void run(const std::string& executable, const std::vector<std::string>& arguments,
                     ExitCompletion completion) = 0;
    // Opens the file with the desktop's default application for its type. The completion runs
    // later on the main run loop, once the opener has exited (where the desktop tells, when the
    // application is closed again), with its exit status; absent when no application took it.
    virtual void openWithDefaultApplication(const std::string& path, ExitCompletion completion) = 0;
};

}  // namespace mivu::platform
