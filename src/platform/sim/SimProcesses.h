#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "platform/RunLoop.h"

namespace mivu::platform::sim {

// Programs scripted per executable path; every run and every opened file is recorded. An
// executable without a handler cannot be started.
class SimProcessFacility final : public ProcessFacility {
  public:
    // Answers a run with its argument vector: the exit status, or absent for a crash.
    using Handler = std::function<std::optional<int>(const std::vector<std::string>& arguments)>;
    struct Run {
        std::string executable;
        std::vector<std::string> arguments;
        bool operator==(const Run&) const = default;
    };

    explicit SimProcessFacility(std::shared_ptr<RunLoop> runLoop) : runLoop_(std::move(runLoop)) {}

    void run(const std::string& executable, const std::vector<std::string>& arguments,
             ExitCompletion completion) override;
    void openWithDefaultApplication(const std::string& path, ExitCompletion completion) override;
    // Closes the applications that opened files so far: each opener's completion runs with
    // `exitStatus`.
    void closeOpenedFiles(int exitStatus = 0);

    void setHandler(const std::string& executable, Handler handler) {
        handlers[executable] = std::move(handler);
    }

    std::map<std::string, Handler> handlers;
    std::vector<Run> runs;
    std::vector<std::string> openedFiles;
    // Whether the desktop has an application for the files opened.
    bool opensFiles = true;
    // Whether an opened file's application stays open until closeOpenedFiles(); otherwise it
    // exits with status 0 on the next turn of the loop.
    bool openedFilesStayOpen = false;

  private:
    std::shared_ptr<RunLoop> runLoop_;
    std::vector<ExitCompletion> openers_;
};

}  // namespace mivu::platform::sim
