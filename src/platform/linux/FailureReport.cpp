#include "platform/linux/FailureReport.h"

#include <cstdio>

#include "log/MivuLog.h"

namespace mivu::platform::linux {

void reportFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    mivuLog(message);
}

}  // namespace mivu::platform::linux
