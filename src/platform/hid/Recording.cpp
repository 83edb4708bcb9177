/*
 * Converts between recording text and Recording values, and extracts descriptor bytes from several
 * file forms. Reading goes line by line: RecordingReader picks a handler by the line's letter, and
 * the handlers fill whichever device is currently selected. An error text travels back up as a
 * string, where an empty one means success, and gets its line number in read(). Writing sends the
 * headers of the devices first and then their reports merged by time, through the same
 * RecordingWriter that callers can use piecemeal. loadDescriptorBytes() guesses the form of its
 * input and reuses the line helpers and the recording parser.
 */
#include "platform/hid/Recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <span>
#include <unordered_map>

#include "platform/hid/TextExcerpt.h"

namespace mivu::platform::hid {

namespace {

// Holds '\r' so that lines ending in CRLF lose it in trim(), and leaves out '\n' because
// splitLines() has already removed it.
constexpr std::string_view kBlanks = " \t\r\f\v";

// The result is a view into the same text, so it lives only as long as that text. Blank input
// gives an empty view.
std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Empty lines in the middle are kept, so index + 1 is the line number used in errors. A final
// newline adds no extra line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Runs of separators count as one, so no token is ever empty. For the last token end is npos;
// substr() then takes the rest, and the next search from npos ends the loop.
std::vector<std::string_view> splitTokens(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> tokens;
    size_t position = 0;
    while ((position = text.find_first_not_of(separators, position)) != std::string_view::npos) {
        auto end = text.find_first_of(separators, position);
        tokens.push_back(text.substr(position, end - position));
        position = end;
    }
    return tokens;
}

// Succeeds only when the whole token is a number that fits T. from_chars would accept a minus sign
// for a signed type, so signs are refused up front; trailing characters, as in "12x", are caught
// by comparing the end pointer. In base 16 a "0x" prefix also fails, since from_chars stops at the
// 'x'.
template <typename T>
std::optional<T> parseNumber(std::string_view token, int base) {
    T value{};
    if (token.empty() || token.front() == '-' || token.front() == '+') return std::nullopt;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// One or two digits are accepted, so "5" and "05" are the same byte, while "005" is refused
// although its value would fit.
std::optional<uint8_t> parseHexByte(std::string_view token) {
    if (token.size() > 2) return std::nullopt;
    return parseNumber<uint8_t>(token, 16);
}

std::string lineError(size_t lineNumber, std::string_view what) {
    return "line " + std::to_string(lineNumber) + ": " + std::string(what);
}

std::string quoted(std::string_view token) {
    return quotedExcerpt(token);
}

// `LEN HEX…` as hid-recorder writes it for R: and E:.
Result<std::vector<uint8_t>> parseCountedBytes(std::span<const std::string_view> tokens) {
    if (tokens.empty()) return Result<std::vector<uint8_t>>::failure("missing byte count");
    auto count = parseNumber<size_t>(tokens[0], 10);
    if (!count)
        return Result<std::vector<uint8_t>>::failure(quoted(tokens[0]) + " is not a byte count");
    std::vector<uint8_t> bytes;
    for (auto token : tokens.subspan(1)) {
        auto byte = parseHexByte(token);
        if (!byte)
            return Result<std::vector<uint8_t>>::failure(quoted(token) + " is not a hex byte");
        bytes.push_back(*byte);
    }
    // The stated count is only compared, never used to reserve memory, so a huge number in the
    // file costs nothing. "3 05 01" fails with "says 3 bytes but has 2", and "0" alone is a valid
    // empty list.
    if (bytes.size() != *count) {
        return Result<std::vector<uint8_t>>::failure(
            "says " + std::to_string(*count) + " bytes but has " + std::to_string(bytes.size()));
    }
    return bytes;
}

// SEC.USEC; the fraction is a decimal fraction of up to six digits.
std::optional<double> parseTime(std::string_view token) {
    auto dot = token.find('.');
    // At most 12 digits of seconds keep the microsecond count below 10^18, which fits in 64 bits,
    // so the sum at the end cannot overflow.
    if (dot == std::string_view::npos || dot > 12) return std::nullopt;
    auto fraction = token.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    auto seconds = parseNumber<uint64_t>(token.substr(0, dot), 10);
    auto digits = parseNumber<uint64_t>(fraction, 10);
    if (!seconds || !digits) return std::nullopt;
    uint64_t micros = *digits;
    // Scales a short fraction to microseconds: in "1.5" the 5 is multiplied by ten five times to
    // 500000, and the result is 1500000 / 1e6 = 1.5.
    for (auto i = fraction.size(); i < 6; ++i) micros *= 10;
    // Dividing the exact microsecond count gives the double nearest to the written decimal.
    return static_cast<double>(*seconds * 1000000 + micros) / 1e6;
}

// Holds the state of one read. read() moves the recording out at the end, so an instance serves
// for a single text.
class RecordingReader {
  public:
    Result<Recording> read(std::string_view text) {
        auto lines = splitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto error = readLine(trim(lines[i])); !error.empty()) {
                return Result<Recording>::failure(lineError(i + 1, error));
            }
        }
        return std::move(recording_);
    }

  private:
    // Returns an error text, empty when the line is fine or not ours.
    std::string readLine(std::string_view line) {
        // A known line has its letter first and the colon directly after it. Comments, blank lines
        // and longer keys fall out here without an error.
        if (line.size() < 2 || line[1] != ':') return {};
        auto rest = trim(line.substr(2));
        switch (line[0]) {
            case 'D':
                return readDeviceIndex(rest);
            case 'R':
                return readDescriptor(rest);
            case 'N':
                current().name = std::string(rest);
                return {};
            case 'P':
                current().physicalPath = std::string(rest);
                return {};
            case 'I':
                return readIDs(rest);
            case 'E':
                return readReport(rest);
            default:
                return {};
        }
    }

    std::string readDeviceIndex(std::string_view rest) {
        auto index = parseNumber<int>(rest, 10);
        if (!index) return "D: " + quoted(rest) + " is not a device number";
        select(*index);
        return {};
    }

    std::string readDescriptor(std::string_view rest) {
        auto tokens = splitTokens(rest, kBlanks);
        auto bytes = parseCountedBytes(tokens);
        if (!bytes) return "R: " + bytes.error();
        // The device is touched only after the bytes have parsed. A second `R:` line for the same
        // device replaces the first.
        current().descriptor = std::move(*bytes);
        return {};
    }

    std::string readIDs(std::string_view rest) {
        auto tokens = splitTokens(rest, kBlanks);
        if (tokens.size() != 3) return "I: needs BUS VID PID in hex";
        // The numbers are collected before the device is changed, so a bad third one does not
        // leave the first two set.
        std::optional<uint32_t> numbers[3];
        for (size_t i = 0; i < 3; ++i) {
            numbers[i] = parseNumber<uint32_t>(tokens[i], 16);
            if (!numbers[i]) return "I: " + quoted(tokens[i]) + " is not a hex number";
        }
        auto& device = current();
        device.bus = numbers[0];
        device.vendorID = numbers[1];
        device.productID = numbers[2];
        return {};
    }

    std::string readReport(std::string_view rest) {
        auto tokens = splitTokens(rest, kBlanks);
        if (tokens.empty()) return "E: missing time stamp";
        auto time = parseTime(tokens[0]);
        if (!time) return "E: " + quoted(tokens[0]) + " is not a time stamp (SEC.USEC)";
        // A stamp of exactly kMaxRecordingTime is still accepted. Stamps are not compared with
        // earlier ones, so a device's reports may go back in time.
        if (*time > kMaxRecordingTime) {
            return "E: time stamp " + quoted(tokens[0]) + " lies beyond " +
                   std::to_string(static_cast<int64_t>(kMaxRecordingTime)) + " s";
        }
        auto bytes = parseCountedBytes(std::span(tokens).subspan(1));
        if (!bytes) return "E: " + bytes.error();
        current().reports.push_back({*time, std::move(*bytes)});
        return {};
    }

    // A table from device number to position keeps a file of many devices linear to read.
    void select(int index) {
        auto& devices = recording_.devices;
        // A new number gets the position the next device will have, which is why the
        // emplace_back() must follow at once. `D: 3`, `D: 7`, `D: 3` selects positions 0, 1 and 0
        // again, so interleaved reports return to their own device.
        auto [entry, added] = positions_.try_emplace(index, devices.size());
        if (added) devices.emplace_back().index = index;
        current_ = entry->second;
    }

    // Creates device 0 on first use when no `D:` line came before, so a text without any device
    // data yields no devices at all. The reference is good only until select() adds another
    // device, since the vector may then move its elements.
    RecordedDevice& current() {
        if (current_ == kNone) select(0);
        return recording_.devices[current_];
    }

    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    Recording recording_;
    std::unordered_map<int, size_t> positions_;
    size_t current_ = kNone;
};

// Writes the form parseCountedBytes() reads, count first: the bytes 5 and 26 become "2 05 1a", and
// no bytes become "0".
void appendHexBytes(std::string& out, std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += std::to_string(bytes.size());
    for (auto byte : bytes) {
        out += ' ';
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
}

std::string formatTime(double time) {
    // Clamping keeps the value within the range of llround() and the text buffer. With 0.0 as the
    // first argument of max(), a NaN becomes 0 as well.
    double micros = std::min(std::max(0.0, time * 1e6), kMaxRecordingTime * 1e6);
    auto total = std::llround(micros);
    char text[40];
    // Six digits of seconds are a minimum width, so larger values simply grow longer. 1.5 s is
    // 1500000 microseconds and is written as "000001.500000".
    std::snprintf(text, sizeof text, "%06lld.%06lld", total / 1000000, total % 1000000);
    return text;
}

// A lone device 0 needs no `D:` line; anything else does, or it would read back differently.
bool needsDeviceLines(const Recording& recording) {
    if (recording.devices.size() != 1) return recording.devices.size() > 1;
    const auto& device = recording.devices.front();
    // A blank device would produce no lines at all and read back as no device, so it gets its `D:
    // 0` line.
    bool blank = device.name.empty() && device.physicalPath.empty() && !device.bus &&
                 !device.vendorID && !device.productID && device.descriptor.empty() &&
                 device.reports.empty();
    return device.index != 0 || blank;
}

void appendDeviceHeader(std::string& out, const RecordedDevice& device, bool withIndex) {
    if (withIndex) out += "D: " + std::to_string(device.index) + "\n";
    if (!device.descriptor.empty()) {
        out += "R: ";
        appendHexBytes(out, device.descriptor);
        out += '\n';
    }
    if (!device.name.empty()) out += "N: " + device.name + "\n";
    if (!device.physicalPath.empty()) out += "P: " + device.physicalPath + "\n";
    // readIDs() insists on three numbers, so one ID that is set is enough to write the line, with
    // 0 in place of those that are not.
    if (device.bus || device.vendorID || device.productID) {
        char text[48];
        std::snprintf(text, sizeof text, "I: %x %04x %04x\n", device.bus.value_or(0),
                      device.vendorID.value_or(0), device.productID.value_or(0));
        out += text;
    }
}

void appendReport(std::string& out, const RecordedReport& report) {
    out += "E: " + formatTime(report.time) + " ";
    appendHexBytes(out, report.bytes);
    out += '\n';
}

// Reports of all devices by time, each device's own order kept; of reports at the same time the
// lower device position goes first. A heap of the devices' next reports keeps this
// O(reports log devices).
void writeReportsInTimeOrder(RecordingWriter& writer, const Recording& recording) {
    using Next = std::pair<double, size_t>;  // time of a device's next report, device position
    std::priority_queue<Next, std::vector<Next>, std::greater<>> heap;
    std::vector<size_t> next(recording.devices.size(), 0);
    for (size_t i = 0; i < recording.devices.size(); ++i) {
        if (!recording.devices[i].reports.empty()) {
            heap.emplace(recording.devices[i].reports.front().time, i);
        }
    }
    // The heap holds at most one report per device, its next one. With device 0 at times 1 and 3
    // and device 1 at time 2, the order written is 0, 1, 0.
    while (!heap.empty()) {
        size_t device = heap.top().second;
        heap.pop();
        const auto& reports = recording.devices[device].reports;
        writer.write(device, reports[next[device]++]);
        if (next[device] < reports.size()) heap.emplace(reports[next[device]].time, device);
    }
}

// --- loading a descriptor from any of the forms we accept ---

using Bytes = std::vector<uint8_t>;

std::string inFile(std::string_view source, std::string_view what) {
    return std::string(source) + ": " + std::string(what);
}

// A control character other than tab, newline or carriage return marks the contents as binary; a
// raw descriptor starting 05 01 is recognised by its first byte. Bytes from 0x80 up pass as text,
// so UTF-8 names and comments do not turn a text file into binary.
bool looksLikeText(std::string_view contents) {
    return std::none_of(contents.begin(), contents.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
    });
}

// The letters must stay the same as the cases in RecordingReader::readLine(), or a recording made
// only of a missing kind would be read as plain hex.
bool isRecordingLine(std::string_view line) {
    return line.size() >= 2 && line[1] == ':' &&
           std::string_view("DRNPIE").find(line[0]) != line.npos;
}

bool looksLikeRecording(const std::vector<std::string_view>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](std::string_view line) { return isRecordingLine(trim(line)); });
}

std::optional<size_t> rdescLine(const std::vector<std::string_view>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trim(lines[i]).starts_with("rdesc:")) return i;
    }
    return std::nullopt;
}

// Hex bytes as people paste them: `05 01`, `0x05, 0x01,`, with `//` comments after them.
Result<Bytes> appendHexLine(Bytes bytes, std::string_view line, size_t lineNumber) {
    line = line.substr(0, line.find("//"));
    for (auto token : splitTokens(line, " \t\r,")) {
        if (token.starts_with("0x") || token.starts_with("0X")) token.remove_prefix(2);
        auto byte = parseHexByte(token);
        if (!byte)
            return Result<Bytes>::failure(
                lineError(lineNumber, quoted(token) + " is not a hex byte"));
        bytes.push_back(*byte);
    }
    return bytes;
}

Result<Bytes> loadKeyValue(const std::vector<std::string_view>& lines, size_t line,
                           std::string_view source) {
    // The hex must stand on the same line as the key; lines after it are not read.
    auto hex = trim(lines[line]).substr(std::string_view("rdesc:").size());
    auto bytes = appendHexLine({}, hex, line + 1);
    if (!bytes) return Result<Bytes>::failure(inFile(source, bytes.error()));
    if (bytes->empty())
        return Result<Bytes>::failure(inFile(source, lineError(line + 1, "rdesc: holds no bytes")));
    return bytes;
}

Result<Bytes> loadFromRecording(std::string_view contents, std::string_view source) {
    // The whole recording has to parse, so a bad report line fails the load even when the
    // descriptor before it is fine.
    auto recording = parseRecording(contents);
    if (!recording) return Result<Bytes>::failure(inFile(source, recording.error()));
    for (const auto& device : recording->devices) {
        if (!device.descriptor.empty()) return device.descriptor;
    }
    return Result<Bytes>::failure(
        inFile(source, "recording holds no report descriptor (no R: line)"));
}

Result<Bytes> loadPlainHex(const std::vector<std::string_view>& lines, std::string_view source) {
    Result<Bytes> bytes = Bytes{};
    // The loop also stops at the first bad line, because `bytes` then holds an error and must not
    // be dereferenced.
    for (size_t i = 0; i < lines.size() && bytes; ++i) {
        if (!trim(lines[i]).starts_with('#'))
            bytes = appendHexLine(std::move(*bytes), lines[i], i + 1);
    }
    if (!bytes) return Result<Bytes>::failure(inFile(source, bytes.error()));
    if (bytes->empty()) {
        return Result<Bytes>::failure(inFile(source,
                                             "no report descriptor found (expected a recording, an "
                                             "rdesc: line, hex bytes or binary)"));
    }
    return bytes;
}

Result<Bytes> loadText(std::string_view contents, std::string_view source) {
    auto lines = splitLines(contents);
    // The order matters: an `rdesc:` line wins even if other lines look like a recording, and
    // plain hex comes last because it refuses whatever it cannot read as a byte.
    if (auto line = rdescLine(lines)) return loadKeyValue(lines, *line, source);
    if (looksLikeRecording(lines)) return loadFromRecording(contents, source);
    return loadPlainHex(lines, source);
}

}  // namespace

Result<Recording> parseRecording(std::string_view text) {
    return RecordingReader().read(text);
}

std::string formatRecording(const Recording& recording) {
    std::string out;
    // The constructor already sends the headers to the sink, so `out` must exist before the writer
    // does.
    RecordingWriter writer(recording, [&out](std::string_view text) { out += text; });
    writeReportsInTimeOrder(writer, recording);
    return out;
}

// written_ starts at a position no device has, so the first report gets a `D:` line whenever
// indices are in use. Without it the reader would give that report to the last device of the
// headers. Only the index numbers are copied, so `headers` need not outlive the constructor.
RecordingWriter::RecordingWriter(const Recording& headers, Sink sink)
    : withIndex_(needsDeviceLines(headers)),
      written_(headers.devices.size()),
      sink_(std::move(sink)) {
    std::string text;
    for (const auto& device : headers.devices) {
        appendDeviceHeader(text, device, withIndex_);
        indices_.push_back(device.index);
    }
    sink_(text);
}

// `device` must be a valid position, as it is used unchecked. The `D:` line and its report reach
// the sink in one call, and line_ is a member so that its memory is reused from report to report.
void RecordingWriter::write(size_t device, const RecordedReport& report) {
    line_.clear();
    if (withIndex_ && device != written_) line_ += "D: " + std::to_string(indices_[device]) + "\n";
    written_ = device;
    appendReport(line_, report);
    sink_(line_);
}

Result<std::vector<uint8_t>> loadDescriptorBytes(std::string_view contents,
                                                 std::string_view source) {
    // An empty input would pass looksLikeText(), so it is caught here to get its own message.
    if (contents.empty()) return Result<Bytes>::failure(inFile(source, "empty file"));
    if (looksLikeText(contents)) return loadText(contents, source);
    return Bytes(contents.begin(), contents.end());
}

}  // namespace mivu::platform::hid
