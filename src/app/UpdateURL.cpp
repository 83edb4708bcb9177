#include "app/UpdateURL.h"

#include <algorithm>
#include <cctype>

namespace mivu {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unreserved, reserved and "%": everything a URL holds without encoding.
bool isURLCharacter(char c) {
    static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=%";
    return isAlpha(c) || isDigit(c) || kOthers.find(c) != std::string_view::npos;
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::optional<std::string> parseScheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    auto scheme = text.substr(0, colon);
    bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
    if (!valid) return std::nullopt;
    return lowercased(scheme);
}

bool isDNSName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '-' || c == '.';
    });
}

bool isIPv6Literal(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    auto inner = host.substr(1, host.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
}

// The host of an authority "host[:port]"; absent when the authority is not of that form. An
// empty authority (as in "file:///") has no host.
std::optional<std::optional<std::string>> parseAuthority(std::string_view authority) {
    if (authority.empty()) return std::optional<std::string>();
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    auto portColon = authority.rfind(':');
    std::string_view host = authority;
    if (portColon != std::string_view::npos &&
        authority.find(']', portColon) == std::string_view::npos) {
        auto port = authority.substr(portColon + 1);
        if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        host = authority.substr(0, portColon);
    }
    if (!isDNSName(host) && !isIPv6Literal(host)) return std::nullopt;
    return std::optional<std::string>(lowercased(host));
}

}  // namespace

std::optional<UpdateURL> UpdateURL::parse(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), isURLCharacter)) return std::nullopt;
    auto scheme = parseScheme(text);
    if (!scheme) return std::nullopt;
    UpdateURL url{std::string(text), *scheme, std::nullopt};
    auto rest = text.substr(scheme->size() + 1);
    if (rest.substr(0, 2) == "//") {
        auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        auto host = parseAuthority(authority);
        if (!host) return std::nullopt;
        url.host = *host;
    }
    return url;
}

}  // namespace mivu
