#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/Result.h"

namespace mivu::platform::hid {

// The latest time stamp a recording may hold, in seconds (about 31 years). Later ones are
// refused rather than clamped: the simulated clock and the written form both end not far above.
constexpr double kMaxRecordingTime = 1e9;

// One input report of a recording. `time` is seconds since the recording started.
struct RecordedReport {
    double time = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const RecordedReport&) const = default;
};

// One HID interface of a recording.
struct RecordedDevice {
    int index = 0;  // the `D:` number; 0 when the file has none
    std::string name;
    std::string physicalPath;                          // `P:`; empty when absent
    std::optional<uint32_t> bus, vendorID, productID;  // `I:`
    std::vector<uint8_t> descriptor;                   // `R:`
    std::vector<RecordedReport> reports;               // `E:`, in file order
    bool operator==(const RecordedDevice&) const = default;
};

struct Recording {
    std::vector<RecordedDevice> devices;
    bool operator==(const Recording&) const = default;
};

// Reads the hid-recorder text format: `#` comments, `D: N`, `R: LEN HEX…`, `N: NAME`, `P: PHYS`,
// `I: BUS VID PID` (hex), `E: SEC.USEC LEN HEX…`. Lines before the first `D:` belong to device 0.
// Unknown line kinds are skipped (hid-recorder writes more than we use). A length that does not
// match its bytes, bad hex or a bad time stamp (also one beyond kMaxRecordingTime) is a failure
// naming the line number; quoted pieces of the line are short excerpts.
Result<Recording> parseRecording(std::string_view text);

// Writes a recording that parseRecording reads back equal. `D:` lines are written only when there
// is more than one device (or a lone device's index is not 0); reports of several devices are
// interleaved in time order; times are written as SEC.USEC with six-digit seconds.
std::string formatRecording(const Recording& recording);

// Writes a recording a piece at a time, as formatRecording writes it whole, so that a long one
// need not be held: at construction the header lines of every device (their reports are not
// written), then each report as it is given, with a `D:` line before it when it belongs to
// another device than the report before. The caller gives the reports in time order.
class RecordingWriter {
  public:
    using Sink = std::function<void(std::string_view)>;
    RecordingWriter(const Recording& headers, Sink sink);
    // `device` is the device's position in `headers`.
    void write(size_t device, const RecordedReport& report);

  private:
    bool withIndex_;
    size_t written_;  // position of the device of the last report written
    std::vector<int> indices_;
    Sink sink_;
    std::string line_;
};

// The descriptor bytes of a file, whatever form it has: a recording (its first device with a
// descriptor), a key-value text file with an `rdesc:` line of hex bytes, a plain hex text, or raw
// binary. `source` names the file in error texts.
Result<std::vector<uint8_t>> loadDescriptorBytes(std::string_view contents,
                                                 std::string_view source);

}  // namespace mivu::platform::hid
