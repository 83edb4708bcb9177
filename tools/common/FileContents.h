#pragma once

#include <string>

#include "platform/hid/Result.h"

namespace mivu::tools {

// The whole contents of a file, or "PATH: cannot read: REASON".
platform::hid::Result<std::string> readFileContents(const std::string& path);

}  // namespace mivu::tools
