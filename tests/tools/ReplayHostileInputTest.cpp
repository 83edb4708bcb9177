// mivutouch-replay on damaged, huge and odd inputs: each case either refuses with one line and
// its status, or plays and says once per device what it could not play as written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ToolRun replay(const std::string& arguments) {
    return runCommand(shellQuoted(toolPath("mivutouch-replay")) + " " + arguments);
}

// tap.txt's device lines: a 3M touchscreen whose touch reports have ID 0x10 and 62 bytes.
std::string tapHeader() {
    auto text = readFile(dataPath("recordings/tap.txt"));
    return text.substr(0, text.find("E: "));
}

std::string tapReports() {
    auto text = readFile(dataPath("recordings/tap.txt"));
    return text.substr(text.find("E: "));
}

// The tap's reports once more, `seconds` later.
std::string tapReportsAfter(const std::string& seconds) {
    std::string shifted;
    for (const auto& line : linesOf(tapReports())) {
        shifted += "E: " + seconds + line.substr(9) + "\n";
    }
    return shifted;
}

struct HostileInput {
    std::string name;
    std::string arguments;  // FILE stands for a file holding `contents`
    std::string contents;
    int exitCode;
    std::string message;  // part of standard error
    size_t errorLines = 1;
    friend void PrintTo(const HostileInput& c, std::ostream* out) { *out << c.name; }
};

std::string withFile(std::string arguments, const std::string& path) {
    for (size_t at; (at = arguments.find("FILE")) != std::string::npos;) {
        arguments.replace(at, 4, shellQuoted(path));
    }
    return arguments;
}

const std::string kTap = "'" + dataPath("recordings/tap.txt") + "'";
const std::string kHugeToken(100000, 'A');

const HostileInput kHostileInputs[] = {
    // Files that hold no device.
    {"empty file", "FILE", "", 2, "empty file"},
    {"random bytes", "FILE", std::string("\x01\xfe\x7fz\x00\x13\x88garbage\xff\n\x02", 16), 2,
     "not a recording: no D:, R:, N:, P:, I: or E: lines"},
    {"text of another kind", "FILE", "hello\nworld\n", 2, "not a recording"},
    {"a directory", "'" + dataPath("recordings") + "'", "", 2, "recordings: is a directory"},
    {"missing file", "/nonexistent/recording.txt", "", 2, "cannot read"},
    {"device without descriptor", "FILE", "N: x\nE: 000000.000000 1 00\n", 2,
     "device 0 has no report descriptor (R:)"},
    {"second device without descriptor", "FILE", "D: 0\n" + tapHeader() + "D: 1\nN: y\n", 2,
     "device 1 has no report descriptor"},
    // Damaged lines.
    {"bad time stamp", "FILE", tapHeader() + "E: 0.1234567 1 10\n", 2,
     "line 5: E: '0.1234567' is not a time stamp"},
    {"time beyond the limit", "FILE", tapHeader() + "E: 1000000000.000001 1 10\n", 2,
     "lies beyond 1000000000 s"},
    {"count and bytes differ", "FILE", tapHeader() + "E: 000000.000000 3 10 07\n", 2,
     "says 3 bytes but has 2"},
    {"huge token is quoted short", "FILE", tapHeader() + "E: " + kHugeToken + " 1 10\n", 2,
     "E: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'... is not a time stamp"},
    {"control bytes are escaped", "FILE", tapHeader() + "E: 000000.000000 1 1\x1b[2J\n", 2,
     "'1\\x1b[2J' is not a hex byte"},
    // Options.
    {"tail in hex", "--tail 0x10 " + kTap, "", 2, "--tail needs a number of seconds"},
    {"tail with junk", "--tail '5 junk' " + kTap, "", 2, "--tail needs a number of seconds"},
    {"tail negative", "--tail -1 " + kTap, "", 2, "--tail needs"},
    {"tail infinite", "--tail inf " + kTap, "", 2, "--tail needs"},
    {"tail not a number", "--tail nan " + kTap, "", 2, "--tail needs"},
    {"tail beyond the limit", "--tail 1e10 " + kTap, "", 2, "from 0 to 1000000000"},
    {"tail empty", "--tail '' " + kTap, "", 2, "--tail needs"},
    {"tail missing", "--tail", "", 2, "--tail needs"},
    {"mapping not JSON", "--mapping '{\"17825792\":' " + kTap, "", 2, "--mapping is not JSON"},
    {"mapping an array", "--mapping '[1,2]' " + kTap, "", 2, "not a JSON array"},
    {"mapping a number", "--mapping 5 " + kTap, "", 2, "not a JSON number"},
    {"mapping member no location", "--mapping '{\"screen\":{\"additionalRotation\":0}}' " + kTap,
     "", 2, "member 'screen' is no touchscreen location"},
    {"mapping member location too big",
     "--mapping '{\"4294967296\":{\"additionalRotation\":0}}' " + kTap, "", 2,
     "member '4294967296' is no touchscreen location"},
    {"mapping member without rotation", "--mapping '{\"17825792\":{\"screenID\":2}}' " + kTap, "",
     2, "member '17825792' is no mapping"},
    {"mapping member negative screen",
     "--mapping '{\"17825792\":{\"screenID\":-1,\"additionalRotation\":0}}' " + kTap, "", 2,
     "is no mapping"},
    {"mapping one bad member among good ones",
     "--mapping '{\"17825792\":{\"additionalRotation\":0},\"18874368\":[]}' " + kTap, "", 2,
     "member '18874368' is no mapping"},
    {"set in hex", "--set holdDuration=0x10 " + kTap, "", 2, "holdDuration needs a number"},
    {"set infinite", "--set doubleClickDistance=inf " + kTap, "", 2, "needs a number"},
    {"set overflowing", "--set edgeDeadZone=1e999 " + kTap, "", 2, "needs a number"},
    {"set integer with blank", "--set 'errorResistance= 5' " + kTap, "", 2, "needs an integer"},
    {"set huge value is quoted short", "--set holdDuration=" + kHugeToken + " " + kTap, "", 2,
     "'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'..."},
    {"display size in hex", "--display points=0x10x600 " + kTap, "", 2, "'points' needs WxH"},
    {"display size with junk", "--display 'points=800 x600' " + kTap, "", 2, "'points' needs WxH"},
    {"no recording", "--events-only", "", 2, "no recording given"},
    {"unknown option", "--fast " + kTap, "", 2, "unknown option --fast"},
    // Played, with a notice once per device.
    {"reports that do not fit", "--events-only FILE",
     tapHeader() + tapReports() + "E: 000001.000000 3 10 07 01\nE: 000001.100000 2 55 07\n" +
         "E: 000001.200000 2 55 07\nE: 000001.300000 0\n",
     0,
     "mivutouch-replay: device 0 ('3M MicroTouch'): dropped 4 of 10 reports that do not fit its "
     "report descriptor (1 empty report, 2 unknown report ID, 1 report shorter than its declared "
     "length)"},
    {"time going backwards", "--events-only FILE",
     tapHeader() + tapReportsAfter("000005") + tapReports(), 0,
     "mivutouch-replay: device 0 ('3M MicroTouch'): time goes backwards at report 7 (0.100000 s "
     "after 5.150000 s); its reports play in time-stamp order"},
    {"both, each once", "--events-only FILE",
     tapHeader() + tapReportsAfter("000005") + "E: 000001.000000 1 55\n" + tapReports() +
         "E: 000000.000000 1 55\n",
     0, "dropped 2 of 14 reports", 2},
};

class ReplayHostileInputTest : public ::testing::TestWithParam<HostileInput> {};

TEST_P(ReplayHostileInputTest, RefusesWithOneLineOrTellsWhatItCouldNotPlay) {
    const auto& c = GetParam();
    TempFile file(c.contents);
    auto run = replay(withFile(c.arguments, file.path()));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
        EXPECT_EQ(run.out, "");
    }
    EXPECT_THAT(run.err, StartsWith("mivutouch-replay: "));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(linesOf(run.err).size(), c.errorLines) << run.err;
    EXPECT_LT(run.err.size(), 400u * c.errorLines) << "messages quote short excerpts";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReplayHostileInputTest, ::testing::ValuesIn(kHostileInputs),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             for (auto& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

std::vector<double> eventTimes(const std::string& out) {
    std::vector<double> times;
    for (const auto& line : linesOf(out)) {
        auto at = line.find("\"t\":");
        if (at != std::string::npos) times.push_back(std::stod(line.substr(at + 4)));
    }
    return times;
}

TEST(ReplayHostileInputTest, ReportsAfterAPauseOfHoursStillPlay) {
    TempFile file(tapHeader() + tapReports() + tapReportsAfter("007200"));
    auto run = replay("--events-only " + shellQuoted(file.path()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto times = eventTimes(run.out);
    ASSERT_FALSE(times.empty());
    EXPECT_GT(times.back(), 7200.0);
    auto once = eventTimes(replay("--events-only " + kTap).out);
    EXPECT_EQ(times.size(), 2 * once.size());
}

TEST(ReplayHostileInputTest, ARecordingThatPlaysAsWrittenGetsNoNotice) {
    for (const std::string name : {"tour.txt", "two_screens.txt", "tap-then-empty-reports.txt"}) {
        auto run = replay("--events-only " + shellQuoted(dataPath("recordings/" + name)));
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_EQ(run.err, "") << name;
    }
}

}  // namespace
}  // namespace mivu::test
