#include "platform/Network.h"

#include <algorithm>
#include <cctype>

namespace mivu::platform {
namespace {

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

bool isHostWithin(std::string_view host, std::string_view domain) {
    if (domain.empty()) return false;
    std::string name = lowercased(host);
    std::string suffix = lowercased(domain);
    if (name == suffix) return true;
    return name.size() > suffix.size() + 1 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name[name.size() - suffix.size() - 1] == '.';
}

bool isRedirectAllowed(const HTTPRequest& request, std::string_view requestHost,
                       std::string_view scheme, std::string_view host) {
    if (lowercased(scheme) != "https" || host.empty()) return false;
    return lowercased(host) == lowercased(requestHost) ||
           isHostWithin(host, request.redirectDomain);
}

}  // namespace mivu::platform
