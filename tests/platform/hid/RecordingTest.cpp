/*
 * Checks that recordings in hid-recorder's text form are read, written and read back without
 * change, and that a report descriptor can be taken from several kinds of file contents.
 * Hand-built `RecordedDevice` values serve as the expected result for parsing and as the input for
 * formatting, and the round trip joins both directions. The last tests give `loadDescriptorBytes`
 * text, recordings and raw bytes, first for a seven-byte descriptor and then for the files in the
 * test data, whose lengths must match an index table.
 */
#include "platform/hid/Recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/TestData.h"

namespace mivu::platform::hid {
namespace {

using ::testing::HasSubstr;

// What hid-recorder writes for one device, trimmed to a few reports.
constexpr std::string_view kSingleDevice =
    "# ILITEK ILITEK-TP\n"
    "# 0x05, 0x0d,                    // Usage Page (Digitizers)             0\n"
    "R: 6 05 0d 09 04 a1 01\n"
    "N: ILITEK ILITEK-TP\n"
    "P: usb-0000:00:14.0-2.3/input0\n"
    "I: 3 222a 0015\n"
    "# ReportID: 1 / Tip Switch: 1\n"
    "E: 000000.000000 4 01 01 10 00\n"
    "E: 000000.016045 4 01 01 12 00\n"
    "E: 000001.500000 0\n";

// The expected parse of `kSingleDevice`, so the two must change together. The index keeps its
// default because that text has no D: line, and the last report is empty because its E: line
// announces 0 bytes.
RecordedDevice singleDevice() {
    RecordedDevice device;
    device.name = "ILITEK ILITEK-TP";
    device.physicalPath = "usb-0000:00:14.0-2.3/input0";
    device.bus = 3;
    device.vendorID = 0x222a;
    device.productID = 0x0015;
    device.descriptor = {0x05, 0x0d, 0x09, 0x04, 0xa1, 0x01};
    device.reports = {
        {0.0, {0x01, 0x01, 0x10, 0x00}}, {0.016045, {0x01, 0x01, 0x12, 0x00}}, {1.5, {}}};
    return device;
}

RecordedDevice makeDevice(int index, std::string name, std::vector<RecordedReport> reports = {},
                          std::vector<uint8_t> descriptor = {}) {
    RecordedDevice device;
    device.index = index;
    device.name = std::move(name);
    device.reports = std::move(reports);
    device.descriptor = std::move(descriptor);
    return device;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text. Otherwise replacing \n with \r\n would find the
    // same \n again and never end. `from` must not be empty, since an empty search text matches at
    // any position.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Recording parseOrFail(std::string_view text) {
    auto recording = parseRecording(text);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a
    // failure the caller goes on with an empty Recording.
    EXPECT_TRUE(recording.ok()) << recording.error();
    return recording ? std::move(*recording) : Recording{};
}

TEST(RecordingTest, ReadsEveryItemOfAHidRecorderFile) {
    EXPECT_EQ(parseOrFail(kSingleDevice), Recording{{singleDevice()}});
}

// Recordings are edited by hand and copied between systems.
TEST(RecordingTest, ToleratesLineEndingsBlanksAndUnknownLines) {
    std::string base(kSingleDevice);
    // The variants change the text but not its meaning, so one expected value serves them all.
    // Carriage returns and trailing blanks must not end up in the name or path.
    const std::string variants[] = {
        replaceAll(base, "\n", "\r\n"),
        replaceAll(base, "\n", "  \t\n"),
        replaceAll(base, "\n", "\n\n"),
        replaceAll(base, "E: ", "S: 0 1 2\nE: "),
        replaceAll(base, "I: ", "free text\n   \nI: "),
        base.substr(0, base.size() - 1),  // no final newline
    };
    for (const auto& text : variants) {
        EXPECT_EQ(parseOrFail(text), Recording{{singleDevice()}}) << text;
    }
}

TEST(RecordingTest, LinesAfterADeviceLineBelongToThatDevice) {
    // Items ahead of the first D: line go to device 0, and a later D: 0 returns to that device
    // instead of starting a new one. So the reports at 0.1 and 0.3 land together, although device
    // 1 has one in between.
    auto recording = parseOrFail(
        "N: first\n"
        "D: 1\nR: 1 c0\nN: second\n"
        "D: 0\nE: 000000.100000 1 aa\n"
        "D: 1\nE: 000000.200000 1 bb\n"
        "D: 0\nE: 000000.300000 1 cc\n");
    ASSERT_EQ(recording.devices.size(), 2u);
    const auto& first = recording.devices[0];
    const auto& second = recording.devices[1];
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.reports, (std::vector<RecordedReport>{{0.1, {0xaa}}, {0.3, {0xcc}}}));
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.name, "second");
    EXPECT_EQ(second.descriptor, std::vector<uint8_t>{0xc0});
    EXPECT_EQ(second.reports, (std::vector<RecordedReport>{{0.2, {0xbb}}}));
}

TEST(RecordingTest, ReadsTimeStampsAsWritten) {
    struct Case {
        std::string_view stamp;
        double seconds;
    };
    const Case cases[] = {
        {"000000.016045", 0.016045},
        {"0.000001", 0.000001},
        {"12.5", 12.5},
        {"000123.999999", 123.999999},
        {"1234567.000010", 1234567.00001},
        {"1000000000.000000", 1e9},  // the latest time a recording may hold
    };
    for (const auto& c : cases) {
        auto recording = parseOrFail("E: " + std::string(c.stamp) + " 0\n");
        ASSERT_EQ(recording.devices.size(), 1u);
        // There is no tolerance: the parser must produce the very double that the compiler makes
        // of the literal. Adding whole seconds to a separately rounded fraction can miss it in the
        // last place.
        EXPECT_EQ(recording.devices[0].reports.at(0).time, c.seconds) << c.stamp;
    }
}

TEST(RecordingTest, FileWithoutDeviceLinesHasNoDevices) {
    // Without an item line there is no device at all, not an empty device 0. The lower-case
    // `name:` key does not count as N: here.
    EXPECT_EQ(parseOrFail("# only a comment\n\nname: x\n"), Recording{});
}

TEST(RecordingTest, MalformedItemsFailNamingTheLine) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"N: x\nR: 3 05 01\n", "line 2: R: says 3 bytes but has 2"},
        {"R: 2 05 01 09\n", "line 1: R: says 2 bytes but has 3"},
        {"R: 1 zz\n", "line 1: R: 'zz' is not a hex byte"},
        {"R: 1 105\n", "line 1: R: '105' is not a hex byte"},
        {"R: x 05\n", "line 1: R: 'x' is not a byte count"},
        {"R:\n", "line 1: R: missing byte count"},
        {"\n\nE: 000000.000000 2 01\n", "line 3: E: says 2 bytes but has 1"},
        {"E: 000000.000000 1 g1\n", "line 1: E: 'g1' is not a hex byte"},
        {"E: 000000 1 01\n", "line 1: E: '000000' is not a time stamp"},
        {"E: 0.1234567 1 01\n", "line 1: E: '0.1234567' is not a time stamp"},
        {"E: -1.000000 1 01\n", "line 1: E: '-1.000000' is not a time stamp"},
        {"E: 1.x 1 01\n", "line 1: E: '1.x' is not a time stamp"},
        {"E: 1. 1 01\n", "line 1: E: '1.' is not a time stamp"},
        {"E: 000000.000000\n", "line 1: E: missing byte count"},
        {"E:\n", "line 1: E: missing time stamp"},
        {"I: 3 222a\n", "line 1: I: needs BUS VID PID"},
        {"I: 3 222a 00x5\n", "line 1: I: '00x5' is not a hex number"},
        {"D: one\n", "line 1: D: 'one' is not a device number"},
        {"D: -1\n", "line 1: D: '-1' is not a device number"},
        {"E: 1000000000.000001 0\n", "line 1: E: time stamp '1000000000.000001' lies beyond"},
        {"E: 999999999999.000000 0\n", "lies beyond 1000000000 s"},
        {"R: 1 " + std::string(5000, '0') + "\n",
         "line 1: R: '0000000000000000000000000000000000000000'... is not a hex byte"},
        {"E: 0.0 1 \x01\x7f\n", "line 1: E: '\\x01\\x7f' is not a hex byte"},
    };
    for (const auto& c : cases) {
        auto recording = parseRecording(c.text);
        ASSERT_FALSE(recording.ok()) << c.text;
        EXPECT_THAT(recording.error(), HasSubstr(c.expected)) << c.text;
        // The token of 5000 zeros would break this bound if it were quoted whole.
        EXPECT_LT(recording.error().size(), 120u) << "quotes a short excerpt";
    }
}

TEST(RecordingTest, FormatsAsHidRecorderDoes) {
    // A lone device with index 0 gets no D: line, because the parser assigns such items to device
    // 0 anyway. Times are padded to six digits on both sides of the point, which turns 1.5 into
    // 000001.500000.
    Recording recording{{singleDevice()}};
    EXPECT_EQ(formatRecording(recording),
              "R: 6 05 0d 09 04 a1 01\n"
              "N: ILITEK ILITEK-TP\n"
              "P: usb-0000:00:14.0-2.3/input0\n"
              "I: 3 222a 0015\n"
              "E: 000000.000000 4 01 01 10 00\n"
              "E: 000000.016045 4 01 01 12 00\n"
              "E: 000001.500000 0\n");
}

TEST(RecordingTest, FormatsSeveralDevicesWithReportsInTimeOrder) {
    Recording recording;
    recording.devices.push_back(makeDevice(0, "a", {{0.1, {0x0a}}, {0.3, {0x0c}}}));
    recording.devices.push_back(makeDevice(4, "b", {{0.2, {0x0b}}, {0.25, {0x0d}}}));
    // The device headers come first, then the reports of both devices merged by time. A D: line is
    // written when the device changes, so 0.2 and 0.25 share one. It carries the device's index,
    // 4, and not its position in the vector, 1.
    EXPECT_EQ(formatRecording(recording),
              "D: 0\nN: a\n"
              "D: 4\nN: b\n"
              "D: 0\nE: 000000.100000 1 0a\n"
              "D: 4\nE: 000000.200000 1 0b\nE: 000000.250000 1 0d\n"
              "D: 0\nE: 000000.300000 1 0c\n");
}

// The entries cover what the text form could lose. `renumbered` is a lone device that needs its D:
// line to keep index 7. The default-built device has nothing to print, yet must not read back as
// an empty recording. In `late`, 3000000.5 has more whole digits than the padded width.
std::vector<Recording> roundTripTable() {
    auto withoutIDs = singleDevice();
    withoutIDs.bus.reset();
    withoutIDs.vendorID.reset();
    withoutIDs.productID.reset();
    withoutIDs.physicalPath.clear();
    auto noReports = singleDevice();
    noReports.reports.clear();
    auto renumbered = singleDevice();
    renumbered.index = 7;
    auto second = singleDevice();
    second.index = 1;
    second.name = "second interface";
    second.physicalPath = "usb-0000:00:14.0-2.3/input1";
    // Merging by time across devices must not reorder the reports within one device.
    second.reports = {{0.008, {0x02}}, {0.008, {0x03}}, {0.001, {0x04}}};  // out of order, kept
    auto late = singleDevice();
    late.reports = {{86400.000001, {0xff}}, {3000000.5, {0x00, 0x01}}};
    return {
        Recording{},
        Recording{{singleDevice()}},
        Recording{{withoutIDs}},
        Recording{{noReports}},
        Recording{{RecordedDevice{}}},
        Recording{{renumbered}},
        Recording{{late}},
        Recording{{singleDevice(), second}},
        Recording{{second, withoutIDs, makeDevice(2, "")}},
    };
}

TEST(RecordingTest, FormattedRecordingsReadBackEqual) {
    for (const auto& recording : roundTripTable()) {
        auto text = formatRecording(recording);
        auto back = parseRecording(text);
        ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
        EXPECT_EQ(*back, recording) << text;
    }
}

// --- loadDescriptorBytes ---

const std::vector<uint8_t> kDescriptor = {0x05, 0x0d, 0x09, 0x04, 0xa1, 0x01, 0xc0};

// Makes one char of each byte. `kDescriptor` contains 0x0d and 0x09, the codes of carriage return
// and tab, so a loader that took these contents for text would lose bytes.
std::string asBinary(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(RecordingTest, LoadsADescriptorFromEveryForm) {
    // The third form holds three devices: the first has no descriptor and the last has the single
    // byte c0, so the result must come from the first device that has one.
    const std::string forms[] = {
        "name: x\nbus: usb\nvendor: 0x0596\nrdesc: 05 0d 09 04 a1 01 c0\n",
        "# from a recording\nN: x\nR: 7 05 0d 09 04 a1 01 c0\nE: 000000.000000 1 00\n",
        "D: 0\nN: no descriptor here\nD: 1\nR: 7 05 0d 09 04 a1 01 c0\nD: 2\nR: 1 c0\n",
        "05 0d 09 04\r\na1 01 c0\r\n",
        "# comment\n0x05, 0x0d, // Usage Page (Digitizers)\n0x09, 0x04,\n0xa1, 0x01, 0xc0\n",
        asBinary(kDescriptor),
    };
    for (const auto& contents : forms) {
        auto bytes = loadDescriptorBytes(contents, "x.txt");
        ASSERT_TRUE(bytes.ok()) << bytes.error() << "\n" << contents;
        EXPECT_EQ(*bytes, kDescriptor) << contents;
    }
}

TEST(RecordingTest, LoadingFailsWithAReasonNamingTheFile) {
    struct Case {
        std::string contents;
        std::string_view expected;
    };
    // A bad E: line fails the load even though the R: line before it is complete, so a descriptor
    // is not taken from a recording that does not parse.
    const Case cases[] = {
        {"", "dev.bin: empty file"},
        {"\n  \n# nothing\n", "dev.bin: no report descriptor found"},
        {"hello world\n", "dev.bin: line 1: 'hello' is not a hex byte"},
        {"N: a\nE: 000000.000000 1 00\n", "dev.bin: recording holds no report descriptor"},
        {"R: 2 05 0d\nE: 000000.000000 2 00\n", "dev.bin: line 2: E: says 2 bytes but has 1"},
        {"name: x\nrdesc: 05 0d zz\n", "dev.bin: line 2: 'zz' is not a hex byte"},
        {"name: x\nrdesc:\n", "dev.bin: line 2: rdesc: holds no bytes"},
    };
    for (const auto& c : cases) {
        auto bytes = loadDescriptorBytes(c.contents, "dev.bin");
        ASSERT_FALSE(bytes.ok()) << c.contents;
        EXPECT_THAT(bytes.error(), HasSubstr(c.expected)) << c.contents;
        EXPECT_EQ(bytes.error().find('\n'), std::string::npos) << bytes.error();
    }
}

// The `bytes` column of tests/data/hid/INDEX.md, by file name.
std::map<std::string, size_t> indexedLengths() {
    std::map<std::string, size_t> lengths;
    std::istringstream index(test::readFile(test::dataPath("hid/INDEX.md")));
    for (std::string line; std::getline(index, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
        // "| file | application | vid:pid | bytes | ..." splits into an empty cell and the columns.
        if (cells.size() > 4 && cells[1].find(".rdesc.txt") != std::string::npos) {
            // substr drops one character on each side of the name, so ` a.rdesc.txt ` needs
            // exactly one blank at both ends. stoul skips the blank before the number and stops at
            // the one behind it, but throws if the cell has no number.
            lengths[std::string(cells[1].substr(1, cells[1].size() - 2))] = std::stoul(cells[4]);
        }
    }
    return lengths;
}

TEST(RecordingTest, RealDescriptorsLoadAlikeFromEveryForm) {
    auto lengths = indexedLengths();
    for (const auto& file : test::realDescriptorFiles()) {
        auto bytes = test::realDescriptor(file);
        // operator[] gives 0 for a file that the index does not list, so a descriptor without a
        // table row fails here unless it is empty.
        EXPECT_EQ(bytes.size(), lengths[file]) << file;
        Recording recording{{makeDevice(0, file, {}, bytes)}};
        auto fromRecording = loadDescriptorBytes(formatRecording(recording), file);
        auto fromBinary = loadDescriptorBytes(asBinary(bytes), file);
        ASSERT_TRUE(fromRecording.ok()) << fromRecording.error();
        ASSERT_TRUE(fromBinary.ok()) << fromBinary.error();
        EXPECT_EQ(*fromRecording, bytes) << file;
        EXPECT_EQ(*fromBinary, bytes) << file;
    }
}

}  // namespace
}  // namespace mivu::platform::hid
