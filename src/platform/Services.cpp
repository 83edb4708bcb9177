#include "platform/Services.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace mivu::platform {
namespace {
std::optional<Services>& installed() {
    static std::optional<Services> current;
    return current;
}
}  // namespace

void install(Services services) { installed() = std::move(services); }

Services& services() {
    auto& current = installed();
    if (!current) {
        std::fputs("platform services used before install()\n", stderr);
        std::abort();
    }
    return *current;
}

bool isInstalled() { return installed().has_value(); }

void uninstall() { installed().reset(); }

}  // namespace mivu::platform
