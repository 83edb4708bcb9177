#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace mivu::tools {

// Numbers as the tools' options and scripts write them, read strictly: the whole text is one
// decimal number ("5", "+0.25", "-3", "1e-3"), with no blanks, no hexadecimal and nothing after
// it. A real number must also be finite. Absent otherwise.
template <class Number>
std::optional<Number> parseNumberText(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    Number number{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(number)) return std::nullopt;
    }
    return number;
}

}  // namespace mivu::tools
