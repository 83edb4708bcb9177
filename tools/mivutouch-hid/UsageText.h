#pragma once

#include <cstdio>
#include <string>

#include "platform/HIDElement.h"

namespace mivu::hidtool {

// `page:usage` in hex, at least two digits each: `0d:42`.
inline std::string usageText(const platform::HIDElement& element) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x", element.usagePage, element.usage);
    return text;
}

}  // namespace mivu::hidtool
