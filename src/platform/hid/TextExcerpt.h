#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivu::platform::hid {

// How many characters of an outside text a message quotes.
constexpr size_t kExcerptLength = 40;

// A piece of outside text fit for a one-line message: its first `limit` characters in single
// quotes, "..." after the quote when it was cut, and every byte that is not printable ASCII
// written as \xNN, so that a file of raw bytes cannot flood or garble the message.
std::string quotedExcerpt(std::string_view text, size_t limit = kExcerptLength);

}  // namespace mivu::platform::hid
