/*
 * Reads, parses and then checks a recording, stopping at the first failure, so callers can rely on
 * at least one device and a descriptor for each.
 */
#include "common/RecordingFile.h"

#include "common/FileContents.h"

namespace mivu::tools {

using platform::hid::Recording;
using platform::hid::Result;

Result<Recording> readRecordingFile(const std::string& path) {
    auto contents = readFileContents(path);
    if (!contents) return Result<Recording>::failure(contents.error());
    if (contents->empty()) return Result<Recording>::failure(path + ": empty file");
    auto recording = platform::hid::parseRecording(*contents);
    // The path is added to the parser's error here, while errors of readFileContents() already
    // carry it.
    if (!recording) return Result<Recording>::failure(path + ": " + recording.error());
    if (recording->devices.empty()) {
        return Result<Recording>::failure(path +
                                          ": not a recording: no D:, R:, N:, P:, I: or E: lines");
    }
    // One device without a descriptor refuses the whole file, even when the others are complete.
    for (const auto& device : recording->devices) {
        if (device.descriptor.empty()) {
            return Result<Recording>::failure(path + ": device " + std::to_string(device.index) +
                                              " has no report descriptor (R:)");
        }
    }
    return recording;
}

}  // namespace mivu::tools
