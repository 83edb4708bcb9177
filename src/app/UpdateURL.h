#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivu {

// An absolute URL as the updater reads it: its text, and the scheme and host in lower case.
//
// Only the characters a URL may hold unencoded are accepted (no spaces, controls or non-ASCII
// letters), and a host must be a plain DNS name or a bracketed IPv6 literal, without user
// information. A host is then read the same way by every URL parser, the network's included.
struct UpdateURL {
    std::string text;
    std::string scheme;
    std::optional<std::string> host;
    bool operator==(const UpdateURL&) const = default;

    static std::optional<UpdateURL> parse(std::string_view text);
};

}  // namespace mivu
