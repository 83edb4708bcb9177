/*
 * Loads the tool's input files by passing paths to the shared readers, and for descriptors also
 * converts the contents to bytes and parses those into a tree.
 */
#include "InputFiles.h"

#include "common/FileContents.h"
#include "common/RecordingFile.h"
#include "platform/hid/DescriptorParser.h"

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
    // The path goes along with the contents, and an error from here is returned unchanged; only
    // the parser's error below gets the path added.
    auto bytes = platform::hid::loadDescriptorBytes(*contents, path);
    if (!bytes) return Result<ElementTree>::failure(bytes.error());
    auto tree = platform::hid::parseReportDescriptor(*bytes);
    if (!tree)
        return Result<ElementTree>::failure(path + ": bad report descriptor: " + tree.error());
    return tree;
}

Result<Recording> loadRecording(const std::string& path) {
    return tools::readRecordingFile(path);
}

}  // namespace mivu::hidtool
