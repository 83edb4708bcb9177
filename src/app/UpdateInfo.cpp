#include "app/UpdateInfo.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace mivu {
namespace {

using nlohmann::json;

std::optional<int64_t> decodeBuild(const json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

bool holdsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Code points that reorder the text around them (bidirectional marks, embeddings, overrides and
// isolates), or break it into lines.
bool isHiddenFormatting(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The code point of a well-formed sequence; absent for a broken one.
std::optional<char32_t> decodeSequence(std::string_view sequence) {
    auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return lead;
    static constexpr unsigned char kLeadMasks[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t c = lead & kLeadMasks[sequence.size()];
    for (size_t i = 1; i < sequence.size(); ++i) {
        auto next = static_cast<unsigned char>(sequence[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    return c;
}

}  // namespace

std::string shownFeedText(std::string_view text) {
    std::vector<std::string_view> characters;
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        if (length == 0 || at + length > text.size()) {
            ++at;
            continue;
        }
        std::string_view sequence = text.substr(at, length);
        at += length;
        auto c = decodeSequence(sequence);
        if (c && !isControl(*c) && !isHiddenFormatting(*c)) characters.push_back(sequence);
    }
    bool cut = characters.size() > kShownFeedTextLength;
    if (cut) characters.resize(kShownFeedTextLength - 1);
    std::string shown;
    for (std::string_view character : characters) shown += character;
    return cut ? shown + "\u2026" : shown;
}

std::optional<UpdateInfo> decodeUpdateInfo(std::string_view body) {
    json feed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (feed.is_discarded() || !feed.is_object()) return std::nullopt;

    const json* build = member(feed, "build");
    const json* version = member(feed, "version");
    const json* url = member(feed, "url");
    const json* notes = member(feed, "notes");
    if (!build || !version || !url) return std::nullopt;
    if (!version->is_string() || !url->is_string()) return std::nullopt;
    if (notes && !notes->is_string() && !notes->is_null()) return std::nullopt;

    UpdateInfo info;
    auto buildNumber = decodeBuild(*build);
    auto address = UpdateURL::parse(url->get_ref<const std::string&>());
    if (!buildNumber || !address) return std::nullopt;
    info.build = *buildNumber;
    info.version = version->get<std::string>();
    if (holdsControlCharacter(info.version)) return std::nullopt;
    info.url = *address;
    if (notes && notes->is_string()) info.notes = notes->get<std::string>();
    return info;
}

std::string packageFileName(std::string_view version) {
    std::string name = "MivuTouch-";
    for (char c : version.substr(0, kShownFeedTextLength)) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '+' || c == '~';
        name += safe ? c : '_';
    }
    return name + ".deb";
}

}  // namespace mivu
