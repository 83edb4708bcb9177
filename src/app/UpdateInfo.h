#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/UpdateURL.h"

namespace mivu {

// One published update, as the vendor's feed describes it.
struct UpdateInfo {
    int64_t build = 0;
    std::string version;
    UpdateURL url;
    std::optional<std::string> notes;
    bool operator==(const UpdateInfo&) const = default;
};

// The feed's one JSON object with "build" (integer), "version" (text), "url" (text of a URL) and
// "notes" (text or null, may be absent); other keys are ignored. Absent when any of these is
// missing or of another kind, the URL does not parse, or the version holds a control character.
std::optional<UpdateInfo> decodeUpdateInfo(std::string_view body);

// "MivuTouch-" + version + ".deb", with every character that is not safe in a file name
// replaced by "_", so that the name is always one path component.
std::string packageFileName(std::string_view version);

}  // namespace mivu
