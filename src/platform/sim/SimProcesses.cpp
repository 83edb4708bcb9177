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

bool SimProcessFacility::openWithDefaultApplication(const std::string& path) {
    if (!opensFiles) return false;
    openedFiles.push_back(path);
    return true;
}

}  // namespace mivu::platform::sim
