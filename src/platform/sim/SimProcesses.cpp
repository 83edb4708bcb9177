#include "platform/sim/SimProcesses.h"

namespace mivu::platform::sim {

void SimProcessFacility::run(const std::string& executable,
                             const std::vector<std::string>& arguments, ExitCompletion completion) {
    runs.push_back({executable, arguments});
    std::optional<int> status;
    auto handler = handlers.find(executable);
    if (handler != handlers.end()) status = handler->second(arguments);
    runLoop_->post([completion = std::move(completion), status] { completion(status); });
}

void SimProcessFacility::openWithDefaultApplication(const std::string& path,
                                                    ExitCompletion completion) {
    if (!opensFiles) {
        runLoop_->post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    openedFiles.push_back(path);
    if (openedFilesStayOpen) {
        openers_.push_back(std::move(completion));
        return;
    }
    runLoop_->post([completion = std::move(completion)] { completion(0); });
}

void SimProcessFacility::closeOpenedFiles(int exitStatus) {
    auto openers = std::move(openers_);
    openers_.clear();
    for (auto& opener : openers) {
        runLoop_->post([opener = std::move(opener), exitStatus] { opener(exitStatus); });
    }
}

}  // namespace mivu::platform::sim
