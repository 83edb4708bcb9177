#pragma once

#include <string>

#include "platform/hid/ElementTree.h"
#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::hidtool {

// The whole contents of a file, or why it cannot be read.
platform::hid::Result<std::string> readInputFile(const std::string& path);

// The element tree of a descriptor file in any form loadDescriptorBytes accepts.
platform::hid::Result<platform::hid::ElementTree> loadElementTree(const std::string& path);

// A recording with at least one device, every device having a descriptor.
platform::hid::Result<platform::hid::Recording> loadRecording(const std::string& path);

}  // namespace mivu::hidtool
