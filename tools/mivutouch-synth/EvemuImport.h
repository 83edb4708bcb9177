#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ReportSynth.h"
#include "TouchScript.h"
#include "platform/hid/ElementTree.h"
#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::synth {

// An evemu recording of a touchscreen's event node made into the reports a touchscreen with a
// given report descriptor sends for the same touches: the device's name and IDs from the
// recording, its descriptor from the descriptor file, positions as fractions of the recording's
// ABS_MT_POSITION ranges, time stamps as recorded from the first event on, and the frames the
// event layer left out while a finger rested put back (see emitWithRepeats).
class EvemuImport {
  public:
    // Reads both files; the axis ranges (and the name and IDs when the recording has none) come
    // from a `.desc` file beside the recording when it has no `A:` lines for the positions: for
    // NAME.PART.events, NAME.PART.desc, then NAME.desc. Fails, having written nothing, on a file
    // that cannot be read or used, or a contact the descriptor cannot carry.
    static platform::hid::Result<EvemuImport> load(const std::string& evemuPath,
                                                   const std::string& descriptorPath);
    EvemuImport(EvemuImport&&) noexcept;
    ~EvemuImport();

    void write(const platform::hid::RecordingWriter::Sink& sink) const;

    // The frames as read, before the repeats, and the interval of the repeats (0 for none).
    const std::vector<Frame>& frames() const { return frames_; }
    double repeatInterval() const { return repeatInterval_; }

  private:
    EvemuImport() = default;
    platform::hid::Recording header_;
    std::unique_ptr<platform::hid::ElementTree> tree_;  // the synth points into it
    std::unique_ptr<ReportSynth> synth_;
    std::vector<Frame> frames_;
    double repeatInterval_ = 0;
};

}  // namespace mivu::synth
