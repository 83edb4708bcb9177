#include "platform/hid/TextExcerpt.h"

namespace mivu::platform::hid {

std::string quotedExcerpt(std::string_view text, size_t limit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string quoted = "'";
    for (unsigned char c : text.substr(0, limit)) {
        if (c >= 0x20 && c < 0x7f) {
            quoted += static_cast<char>(c);
        } else {
            quoted += "\\x";
            quoted += kDigits[c >> 4];
            quoted += kDigits[c & 0xf];
        }
    }
    quoted += '\'';
    if (text.size() > limit) quoted += "...";
    return quoted;
}

}  // namespace mivu::platform::hid
