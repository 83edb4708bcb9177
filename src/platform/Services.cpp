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

void install(Services services) {
    installed() = std::move(services);
}

Services& services() {
    auto& current = installed();
    if (!current) {
        std::fputs("platform services used before install()\n", stderr);
        std::abort();
    }
    return *current;
}

void missingFacility(const char* name) {
    std::fprintf(stderr, "platform facility \"%s\" used but not installed\n", name);
    std::abort();
}

bool isInstalled() {
    return installed().has_value();
}

void uninstall() {
    installed().reset();
}

}  // namespace mivu::platform
