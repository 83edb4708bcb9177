#pragma once

#include <string>

#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::tools {

// A recording the tools can play or decode: a readable file in the hid-recorder format with at
// least one device, every device with a report descriptor. A file of no device (empty, random
// bytes, another format) is an error, never an empty recording.
platform::hid::Result<platform::hid::Recording> readRecordingFile(const std::string& path);

}  // namespace mivu::tools
