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

// The most characters of a feed text that are shown or logged.
inline constexpr size_t kShownFeedTextLength = 80;

// A feed's text as the menu shows it and the log writes it: without control characters (C0, DEL,
// C1, line and paragraph separators) and without the marks and overrides that turn the direction
// of the text around them (U+202E would show "2.0" as anything), cut to kShownFeedTextLength
// characters, the last of them "…" when something was cut.
std::string shownFeedText(std::string_view text);

// "MivuTouch-" + version + ".deb", with every character that is not safe in a file name
// replaced by "_" and the version cut to kShownFeedTextLength of them, so that the name is always
// one path component that every file system can hold.
std::string packageFileName(std::string_view version);

}  // namespace mivu
