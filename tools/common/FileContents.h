#pragma once

#include <cstddef>
#include <string>

#include "platform/hid/Result.h"

namespace mivu::tools {

// The largest input file the tools read (1 GiB): far beyond any recording or descriptor, and a
// clear refusal instead of exhausting memory on an endless device such as /dev/zero.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// The whole contents of a file, or "PATH: cannot read: REASON", "PATH: is a directory" or
// "PATH: larger than 1073741824 bytes".
platform::hid::Result<std::string> readFileContents(const std::string& path);

}  // namespace mivu::tools
