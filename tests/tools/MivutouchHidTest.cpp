#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>

#include "ToolRun.h"
#include "platform/hid/Recording.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ToolRun hidTool(const std::string& arguments) {
    return runCommand(shellQuoted(toolPath("mivutouch-hid")) + " " + arguments);
}

// A test name made of the text: letters and digits, anything else an underscore.
std::string identifier(std::string text) {
    for (auto& c : text) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return text;
}

std::string dataFile(const std::string& relative) {
    return shellQuoted(dataPath(relative));
}

std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    std::string cell;
    std::getline(row, cell, '|');  // before the first bar
    while (std::getline(row, cell, '|')) {
        auto first = cell.find_first_not_of(' ');
        auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The `describe --summary` output INDEX.md gives for each descriptor file: its header names the
// summary lines, each row holds their values.
std::map<std::string, std::string> indexedSummaries() {
    const std::vector<std::string> keys = {"touch_screen_collections", "contact_collections",
                                           "contact_count", "device_mode_features",
                                           "mouse_collections"};
    std::map<std::string, std::string> summaries;
    std::vector<std::string> header;
    for (const auto& line : linesOf(readFile(dataPath("hid/INDEX.md")))) {
        auto cells = tableCells(line);
        if (!cells.empty() && cells[0] == "file") header = cells;
        if (header.empty() || cells.size() != header.size() || !cells[0].ends_with(".rdesc.txt")) {
            continue;
        }
        std::string summary;
        for (const auto& key : keys) {
            auto column = std::find(header.begin(), header.end(), key) - header.begin();
            summary += key + ": " + cells.at(column) + "\n";
        }
        summaries[cells[0]] = summary;
    }
    return summaries;
}

class SummaryTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SummaryTest, AgreesWithTheIndex) {
    auto summaries = indexedSummaries();
    ASSERT_TRUE(summaries.contains(GetParam())) << GetParam() << " has no row in INDEX.md";
    auto run = hidTool("describe --summary " + dataFile("hid/" + GetParam()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, summaries[GetParam()]);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    return identifier(info.param.substr(0, info.param.find('.')));
}

INSTANTIATE_TEST_SUITE_P(RealDescriptors, SummaryTest, ::testing::ValuesIn(realDescriptorFiles()),
                         testName);

TEST(MivutouchHidTest, IndexHasARowForEachBundledDescriptorOnly) {
    std::vector<std::string> indexed;
    for (const auto& [file, summary] : indexedSummaries()) indexed.push_back(file);
    EXPECT_EQ(indexed, realDescriptorFiles());
}

std::string asBinary(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string asRecording(const std::vector<uint8_t>& bytes) {
    platform::hid::Recording recording;
    recording.devices.emplace_back().descriptor = bytes;
    recording.devices[0].name = "recorded";
    return platform::hid::formatRecording(recording);
}

TEST(MivutouchHidTest, DescribesABinaryAndARecordingAsTheHexFile) {
    for (const std::string file : {"3m_0596_0500.rdesc.txt", "Penmount_14e1_3500.rdesc.txt"}) {
        auto expected = hidTool("describe " + dataFile("hid/" + file));
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        TempFile binary(asBinary(realDescriptor(file)), ".bin");
        TempFile recording(asRecording(realDescriptor(file)));
        for (const auto* path : {&binary.path(), &recording.path()}) {
            auto run = hidTool("describe " + shellQuoted(*path));
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, expected.out) << file << " as " << *path;
        }
    }
}

TEST(MivutouchHidTest, DescribePrintsTheTreeAndTheReports) {
    auto run = hidTool("describe " + dataFile("hid/ActionStar_2101_1011.rdesc.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 23u) << run.out;
    EXPECT_EQ(lines[0], "elements: 19, report IDs: yes");
    EXPECT_EQ(lines[1], "1 Collection(513) Application(1) usage 0d:04");
    EXPECT_EQ(lines[2], "  2 Collection(513) Logical(2) usage 0d:22");
    EXPECT_EQ(lines[3],
              "    3 InputButton(2) usage 0d:42 report 1 size 1 count 1 logical 0..1 bit 0");
    EXPECT_EQ(lines[6],
              "    6 InputMisc(1) usage 00:00 report 1 size 1 count 5 logical 0..1 bit 3 constant");
    EXPECT_EQ(lines[16],
              "    16 InputAxis(3) usage 01:30 report 1 size 16 count 1 logical 0..19967 bit 64");
    EXPECT_EQ(lines[18],
              "  18 InputMisc(1) usage 0d:54 report 1 size 8 count 1 logical 0..11263 bit 96");
    EXPECT_EQ(lines[19],
              "  19 Feature(257) usage 0d:55 report 2 size 8 count 1 logical 0..2 bit 0");
    EXPECT_EQ(lines[20], "reports:");
    EXPECT_EQ(lines[21], "  input 1: 14 bytes");
    EXPECT_EQ(lines[22], "  feature 2: 2 bytes");
}

TEST(MivutouchHidTest, DecodePrintsEachReportAsElementValues) {
    auto run = hidTool("decode " + dataFile("recordings/actionstar_two_fingers.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0],
              "device 0 000000.000000 report 1: 3/0d:42=1 4/0d:32=1 5/0d:47=1 7/0d:51=0 "
              "8/01:30=5000 9/01:31=3000 11/0d:42=0 12/0d:32=0 13/0d:47=0 15/0d:51=0 16/01:30=0 "
              "17/01:31=0 18/0d:54=1");
    EXPECT_EQ(lines[2],
              "device 0 000000.016045 report 1: 3/0d:42=1 4/0d:32=1 5/0d:47=1 7/0d:51=0 "
              "8/01:30=5020 9/01:31=3008 11/0d:42=1 12/0d:32=1 13/0d:47=1 15/0d:51=1 "
              "16/01:30=12000 17/01:31=6000 18/0d:54=2");
    EXPECT_EQ(lines[5],
              "device 0 000000.040075 report 1: 3/0d:42=0 4/0d:32=0 5/0d:47=0 7/0d:51=1 "
              "8/01:30=11980 9/01:31=6020 11/0d:42=0 12/0d:32=0 13/0d:47=0 15/0d:51=0 16/01:30=0 "
              "17/01:31=0 18/0d:54=1");
}

TEST(MivutouchHidTest, DecodeInterleavesDevicesInTimeOrder) {
    auto run = hidTool("decode " + dataFile("recordings/two_screens.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "device 0 000000.000000 report 0: 3/0d:51=0 4/0d:42=1 5/0d:32=1 6/0d:47=1 "
              "8/01:30=100 9/01:31=200\n"
              "device 1 000000.005000 report 1: 3/0d:42=1 4/0d:32=1 5/0d:37=1 6/0d:51=3 "
              "7/01:30=4000 8/01:31=100\n"
              "device 0 000000.010000 report 0: 3/0d:51=0 4/0d:42=1 5/0d:32=1 6/0d:47=1 "
              "8/01:30=110 9/01:31=210\n"
              "device 1 000000.015000 report 1: 3/0d:42=0 4/0d:32=0 5/0d:37=0 6/0d:51=3 "
              "7/01:30=4000 8/01:31=100\n"
              "device 0 000000.020000 report 0: 3/0d:51=0 4/0d:42=0 5/0d:32=0 6/0d:47=0 "
              "8/01:30=110 9/01:31=210\n");
}

// The first device of two_screens.txt with reports its descriptor does not declare.
std::string recordingWithBadReports() {
    auto text = readFile(dataPath("recordings/two_screens.txt"));
    return text.substr(0, text.find("D: 1\n")) +
           "E: 000000.100000 5 70 64 00 c8 00\n"
           "E: 000000.200000 3 70 64 00\n"
           "E: 000000.300000 0\n";
}

TEST(MivutouchHidTest, DecodeSaysWhyAReportDoesNotDecodeAndFails) {
    TempFile recording(recordingWithBadReports());
    auto run = hidTool("decode " + shellQuoted(recording.path()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "device 0 000000.100000 report 0: 3/0d:51=0 4/0d:42=1 5/0d:32=1 6/0d:47=1 "
              "8/01:30=100 9/01:31=200\n"
              "device 0 000000.200000 report 0: not decoded: report shorter than its declared "
              "length (3 bytes)\n"
              "device 0 000000.300000 report 0: not decoded: empty report (0 bytes)\n");
    EXPECT_EQ(run.err, "mivutouch-hid: " + recording.path() + ": 2 of 3 reports did not decode\n");
}

TEST(MivutouchHidTest, DecodeNamesAnUnknownReportID) {
    TempFile recording("R: 81 " + std::string() +
                       "05 0d 09 04 a1 01 85 01 09 22 a1 00 09 42 15 00 25 01 75 01 95 01 81 02 09 "
                       "32 81 02 09 37 81 02 25 1f 75 05 09 51 81 02 05 01 55 0e 65 11 35 00 75 10 "
                       "46 d0 07 26 ff 0f 09 30 81 02 46 40 06 09 31 81 02 05 0d 75 08 85 02 09 55 "
                       "25 10 b1 02 c0 c0\n"
                       "E: 000000.000000 6 02 1f a0 0f 64 00\n");
    auto run = hidTool("decode " + shellQuoted(recording.path()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "device 0 000000.000000 report 2: not decoded: unknown report ID (6 bytes)\n");
}

struct Malformed {
    std::string name;
    std::string command;
    std::string contents;  // of FILE in the command; no file when empty and `command` names none
    std::string expected;  // part of the one line on standard error
    int exitCode;
    friend void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }
};

const Malformed kMalformed[] = {
    {"missing file", "describe /nonexistent/x.rdesc.txt", "", "cannot read", 1},
    {"empty file", "describe FILE", "", "empty file", 1},
    {"truncated item", "describe FILE", "rdesc: 05\n", "bad report descriptor: truncated item", 1},
    {"open collection", "describe --summary FILE", "rdesc: 05 0d 09 04 a1 01\n",
     "bad report descriptor", 1},
    {"not hex", "describe FILE", "this is not a descriptor\n", "'this' is not a hex byte", 1},
    {"bad recording", "describe FILE", "R: 2 05 0d\nE: 000000.000000 2 01\n",
     "line 2: E: says 2 bytes but has 1", 1},
    {"decode a descriptor", "decode FILE", "rdesc: 05 0d 09 04 a1 01 c0\n", "not a recording", 1},
    {"decode without R:", "decode FILE", "N: x\nE: 000000.000000 1 00\n",
     "device 0 has no report descriptor", 1},
    {"decode bad time", "decode FILE", "R: 1 c0\nE: 0.1234567 1 00\n",
     "line 2: E: '0.1234567' is not a time stamp", 1},
    {"decode bad descriptor", "decode FILE", "R: 1 c0\nE: 000000.000000 1 00\n",
     "device 0: bad report descriptor", 1},
    {"decode missing file", "decode /nonexistent/r.txt", "", "cannot read", 1},
    {"no command", "", "", "missing command", 2},
    {"unknown command", "show FILE", "", "unknown command show", 2},
    {"describe without file", "describe --summary", "", "describe takes one FILE", 2},
    {"unknown option", "describe --tree FILE", "", "unknown option --tree", 2},
    {"two files", "decode FILE FILE", "", "decode takes one FILE", 2},
    {"describe a directory", "describe " + shellQuoted(dataPath("hid")), "", "hid: is a directory",
     1},
    {"decode a directory", "decode " + shellQuoted(dataPath("recordings")), "",
     "recordings: is a directory", 1},
    {"decode empty file", "decode FILE", "", "empty file", 1},
    {"decode random bytes", "decode FILE", std::string("\x01\xfe\x7fz\x00\x13\x88junk\xff\n", 13),
     "not a recording: no D:, R:, N:, P:, I: or E: lines", 1},
    {"decode text of another kind", "decode FILE", "hello\nworld\n", "not a recording", 1},
    {"printable binary descriptor", "describe FILE", std::string(100000, 'A'),
     "line 1: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'... is not a hex byte", 1},
    {"long recording line", "decode FILE",
     "R: 1 c0\nE: 000000.000000 1 " + std::string(100000, 'f'),
     "line 2: E: 'ffffffffffffffffffffffffffffffffffffffff'... is not a hex byte", 1},
    {"decode time beyond the limit", "decode FILE", "R: 1 c0\nE: 1000000000.000001 1 00\n",
     "line 2: E: time stamp '1000000000.000001' lies beyond 1000000000 s", 1},
    {"decode second device without descriptor", "decode FILE", "D: 0\nR: 1 c0\nD: 1\nN: x\n",
     "device 1 has no report descriptor", 1},
};

class MalformedInputTest : public ::testing::TestWithParam<Malformed> {};

std::string withFile(std::string command, const std::string& path) {
    for (size_t at; (at = command.find("FILE")) != std::string::npos;) {
        command.replace(at, 4, shellQuoted(path));
    }
    return command;
}

TEST_P(MalformedInputTest, FailsWithOneLineOnStandardError) {
    const auto& c = GetParam();
    TempFile file(c.contents);
    auto run = hidTool(withFile(c.command, file.path()));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("mivutouch-hid: "));
    EXPECT_THAT(run.err, HasSubstr(c.expected));
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_LT(run.err.size(), 400u) << "messages quote short excerpts";
}

std::string caseName(const ::testing::TestParamInfo<Malformed>& info) {
    return identifier(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MalformedInputTest, ::testing::ValuesIn(kMalformed), caseName);

TEST(MivutouchHidTest, HelpDescribesTheCommandsAndExitStatus) {
    auto run = hidTool("--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const auto* text : {"describe FILE", "describe --summary FILE", "decode FILE",
                             "Exit status", "does not decode"}) {
        EXPECT_THAT(run.out, HasSubstr(text));
    }
}

}  // namespace
}  // namespace mivu::test
