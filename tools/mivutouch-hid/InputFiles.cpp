#include "InputFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/hid/DescriptorParser.h"

#include "common/FileContents.h"

namespace mivu::hidtool {

using platform::hid::ElementTree;
using platform::hid::Recording;
using platform::hid::Result;

Result<std::string> readInputFile(const std::string& path) {
    return tools::readFileContents(path);
}

Result<ElementTree> loadElementTree(const std::string& path) {
    auto contents = readInputFile(path);
    if (!contents) return Result<ElementTree>::failure(contents.error());
    auto bytes = platform::hid::loadDescriptorBytes(*contents, path);
    if (!bytes) return Result<ElementTree>::failure(bytes.error());
    auto tree = platform::hid::parseReportDescriptor(*bytes);
    if (!tree)
        return Result<ElementTree>::failure(path + ": bad report descriptor: " + tree.error());
    return tree;
}

Result<Recording> loadRecording(const std::string& path) {
    auto contents = readInputFile(path);
    if (!contents) return Result<Recording>::failure(contents.error());
    auto recording = platform::hid::parseRecording(*contents);
    if (!recording) return Result<Recording>::failure(path + ": " + recording.error());
    if (recording->devices.empty()) {
        return Result<Recording>::failure(path +
                                          ": not a recording: no D:, R:, N:, P:, I: or E: lines");
    }
    for (const auto& device : recording->devices) {
        if (device.descriptor.empty()) {
            return Result<Recording>::failure(path + ": device " + std::to_string(device.index) +
                                              " has no report descriptor (R:)");
        }
    }
    return recording;
}

}  // namespace mivu::hidtool
