#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TouchScript.h"
#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::synth {

struct DeviceOutput;

// A script's recording, written as its frames are made so that memory does not grow with the
// script's length: the device headers, then the reports of all devices in time order (each
// device's own order kept), as formatRecording would write them.
class RecordingSynth {
  public:
    // Loads the descriptor of every device (paths relative to `base`); fails, having written
    // nothing, when one cannot be loaded or has no contact collections.
    static platform::hid::Result<RecordingSynth> create(const TouchScript& script,
                                                        const std::filesystem::path& base);
    RecordingSynth(RecordingSynth&&) noexcept;
    ~RecordingSynth();

    platform::hid::Result<bool> write(const platform::hid::RecordingWriter::Sink& sink);

  private:
    RecordingSynth() = default;
    platform::hid::Recording headers_;
    std::vector<std::unique_ptr<DeviceOutput>> outputs_;
};

}  // namespace mivu::synth
