#include "app/UpdateInfo.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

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

}  // namespace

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
    for (char c : version) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '+' || c == '~';
        name += safe ? c : '_';
    }
    return name + ".deb";
}

}  // namespace mivu
