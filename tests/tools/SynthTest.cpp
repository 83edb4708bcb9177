#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ToolRun.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

namespace fs = std::filesystem;

ToolRun synthesize(const std::string& scriptPath) {
    return runCommand(shellQuoted(toolPath("mivutouch-synth")) + " " + shellQuoted(scriptPath));
}

std::vector<std::string> bundledScripts() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dataPath("scripts"))) {
        if (entry.path().extension() == ".touch") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BundledScriptTest : public ::testing::TestWithParam<std::string> {};

// The bundled recordings are what their scripts make: regenerate one with
// `mivutouch-synth tests/data/scripts/NAME.touch -o tests/data/recordings/NAME.txt`.
TEST_P(BundledScriptTest, RecordingIsWhatItsScriptMakes) {
    auto run = synthesize(dataPath("scripts/" + GetParam() + ".touch"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, readFile(dataPath("recordings/" + GetParam() + ".txt")));
}

INSTANTIATE_TEST_SUITE_P(Scripts, BundledScriptTest, ::testing::ValuesIn(bundledScripts()),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A script in a temporary file; "$HID/" in its text names the bundled descriptors' folder.
class ScriptFile {
  public:
    explicit ScriptFile(const std::string& text) : file_(withDescriptorFolder(text), ".touch") {}
    const std::string& path() const { return file_.path(); }

  private:
    static std::string withDescriptorFolder(std::string text) {
        const std::string marker = "$HID/";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, marker.size(), dataPath("hid/"));
        }
        return text;
    }
    TempFile file_;
};

TEST(SynthTest, SplitsAFrameWithMoreFingersThanContactCollections) {
    // Five contact collections, Contact Count up to 16: eight fingers take two reports.
    ScriptFile script(
        "device $HID/atmel_03eb_8409.rdesc.txt\n"
        "down 1:0.1,0.1 2:0.2,0.2 3:0.3,0.3 4:0.4,0.4 5:0.5,0.5 6:0.6,0.6 7:0.7,0.7 8:0.8,0.8\n");
    auto run = synthesize(script.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto recording = platform::hid::parseRecording(run.out);
    ASSERT_TRUE(recording) << recording.error();
    const auto& device = recording->devices.at(0);
    ASSERT_EQ(device.reports.size(), 2u);
    EXPECT_EQ(device.reports[0].time, device.reports[1].time);
    auto tree = platform::hid::parseReportDescriptor(device.descriptor);
    ASSERT_TRUE(tree);
    std::vector<int64_t> counts;
    for (const auto& report : device.reports) {
        std::vector<platform::hid::ElementValue> values;
        ASSERT_EQ(platform::hid::decodeReport(*tree, platform::hid::ReportType::Input, report.bytes,
                                              values),
                  platform::hid::DecodeStatus::Ok);
        for (const auto& value : values) {
            if (value.element->usagePage == 0x0D && value.element->usage == 0x54) {
                counts.push_back(value.value);
            }
        }
    }
    EXPECT_EQ(counts, (std::vector<int64_t>{8, 0}));
}

struct PositionFieldsCase {
    const char* name;
    const char* descriptor;
    size_t fieldsPerAxis;  // X (and Y) fields in the first contact collection
    friend void PrintTo(const PositionFieldsCase& c, std::ostream* out) { *out << c.name; }
};

class PositionFieldsTest : public ::testing::TestWithParam<PositionFieldsCase> {};

// The first X and Y of a contact carry the touch point; a repeated one the contact's centre, which
// a device sends a little off the point, so that a decoder reading the wrong field is caught.
TEST_P(PositionFieldsTest, FirstFieldsCarryThePositionARepeatedOneTheCentre) {
    ScriptFile script("device $HID/" + std::string(GetParam().descriptor) + "\ndown 1:0.3,0.6\n");
    auto run = synthesize(script.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto recording = platform::hid::parseRecording(run.out);
    ASSERT_TRUE(recording) << recording.error();
    const auto& device = recording->devices.at(0);
    auto tree = platform::hid::parseReportDescriptor(device.descriptor);
    ASSERT_TRUE(tree);
    ASSERT_EQ(device.reports.size(), 1u);
    std::vector<platform::hid::ElementValue> values;
    ASSERT_EQ(platform::hid::decodeReport(*tree, platform::hid::ReportType::Input,
                                          device.reports[0].bytes, values),
              platform::hid::DecodeStatus::Ok);

    for (auto [usage, position] : {std::pair<uint32_t, double>{0x30, 0.3}, {0x31, 0.6}}) {
        std::vector<platform::hid::ElementValue> axis;
        for (const auto& value : values) {
            bool sameContact = !axis.empty() && value.element->parent == axis[0].element->parent;
            if (value.element->usagePage == 0x01 && value.element->usage == usage &&
                (axis.empty() || sameContact)) {
                axis.push_back(value);
            }
        }
        ASSERT_EQ(axis.size(), GetParam().fieldsPerAxis) << usage;
        const auto* field = axis[0].element;
        auto at = [field](double fraction) {
            return field->logicalMin +
                   static_cast<int64_t>(std::lround(
                       fraction * static_cast<double>(field->logicalMax - field->logicalMin)));
        };
        EXPECT_EQ(axis[0].value, at(position)) << usage;
        if (axis.size() > 1) {
            EXPECT_EQ(axis[1].value, at(position < 0.5 ? position + 0.05 : position - 0.05))
                << usage;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, PositionFieldsTest,
    ::testing::Values(PositionFieldsCase{"Plain", "3m_0596_0500.rdesc.txt", 1},
                      PositionFieldsCase{"RepeatedElan", "elan_04f3_000a.rdesc.txt", 2},
                      PositionFieldsCase{"RepeatedNTrig", "n_trig_1b96_0c03.rdesc.txt", 2},
                      PositionFieldsCase{"NestedLG", "LG_1fd2_0064.rdesc.txt", 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SynthTest, RepeatSendsTheLatestFrameAgainLiftIncluded) {
    ScriptFile script(
        "device $HID/3m_0596_0500.rdesc.txt\n"
        "interval 0.02\n"
        "down 1:0.5,0.5\n"
        "up 1\n"
        "repeat 2\n");
    auto run = synthesize(script.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto recording = platform::hid::parseRecording(run.out);
    ASSERT_TRUE(recording) << recording.error();
    const auto& device = recording->devices.at(0);
    auto tree = platform::hid::parseReportDescriptor(device.descriptor);
    ASSERT_TRUE(tree);
    std::vector<std::pair<double, int64_t>> tips;  // time, tip switch of contact 1
    for (const auto& report : device.reports) {
        std::vector<platform::hid::ElementValue> values;
        ASSERT_EQ(platform::hid::decodeReport(*tree, platform::hid::ReportType::Input, report.bytes,
                                              values),
                  platform::hid::DecodeStatus::Ok);
        for (const auto& value : values) {
            if (value.element->usagePage == 0x0D && value.element->usage == 0x42) {
                tips.emplace_back(report.time, value.value);
                break;
            }
        }
    }
    ASSERT_EQ(tips.size(), 4u);
    EXPECT_EQ(tips[0].second, 1);
    for (size_t i = 1; i < tips.size(); ++i) {
        EXPECT_EQ(tips[i].second, 0) << "frame " << i;
        EXPECT_NEAR(tips[i].first - tips[i - 1].first, 0.02, 1e-6);
    }
}

struct BadScript {
    const char* name;
    const char* text;
    const char* error;
    friend void PrintTo(const BadScript& c, std::ostream* out) { *out << c.name; }
};

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, FailsWithOneLineNamingTheProblem) {
    ScriptFile script(GetParam().text);
    auto run = synthesize(script.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.empty());
    auto lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(GetParam().error), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 400u) << "messages quote short excerpts";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScriptTest,
    ::testing::Values(
        BadScript{"NoDevice", "# nothing\n", "no device line"},
        BadScript{"CommandBeforeDevice", "down 1:0.5,0.5\n", "line 1: 'down' before the first"},
        BadScript{"UnknownCommand", "device $HID/tap.touch\ntwist 1\n", "line 2: unknown command"},
        BadScript{"OutsideTheSurface", "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:1.5,0.5\n",
                  "line 2: expected ID:X,Y"},
        BadScript{"MoveBeforeDown", "device $HID/Atmel_03eb_201c.rdesc.txt\nmove 1:0.5,0.5\n",
                  "line 2: contact 1 is not down"},
        BadScript{"LiftBeforeDown", "device $HID/Atmel_03eb_201c.rdesc.txt\nup 3\n",
                  "line 2: contact 3 is not down"},
        BadScript{"OverWithoutTime",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nmove 1:0.6,0.5 over\n",
                  "line 3: 'over' needs"},
        BadScript{"ZeroInterval", "device $HID/Atmel_03eb_201c.rdesc.txt\ninterval 0\n",
                  "line 2: interval must be above 0"},
        BadScript{"RepeatBeforeAnyFrame", "device $HID/Atmel_03eb_201c.rdesc.txt\nrepeat 2\n",
                  "line 2: repeat before the first frame"},
        BadScript{"RepeatNoTimes",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nrepeat 0\n",
                  "line 3: repeat needs one whole number"},
        BadScript{"MissingDescriptor", "device no-such-file.txt\ndown 1:0.5,0.5\n", "cannot read"},
        BadScript{"NotATouchscreen", "device $HID/INDEX.md\ndown 1:0.5,0.5\n", "INDEX.md"},
        // Durations, intervals and counts outside the generator's bounds, and numbers that are
        // not plain decimals.
        BadScript{"HugeHold",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nhold 100000\n",
                  "line 3: hold needs one number of seconds from 0 to 3600"},
        BadScript{"AstronomicalHold",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nhold 1e300\n",
                  "line 3: hold needs one number of seconds from 0 to 3600"},
        BadScript{
            "HugeMove",
            "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nmove 1:0.6,0.5 over 1e7\n",
            "line 3: 'over' needs one number of seconds from 0 to 3600"},
        BadScript{"HugeWait", "device $HID/Atmel_03eb_201c.rdesc.txt\nwait 86400\n",
                  "line 2: wait needs one number of seconds from 0 to 3600"},
        BadScript{"TinyInterval", "device $HID/Atmel_03eb_201c.rdesc.txt\ninterval 1e-300\n",
                  "line 2: interval must be above 0: from 0.001 to 10 seconds"},
        BadScript{"LongInterval", "device $HID/Atmel_03eb_201c.rdesc.txt\ninterval 11\n",
                  "line 2: interval must be above 0: from 0.001 to 10 seconds"},
        BadScript{"ClockBeyondTheRecording", "device $HID/Atmel_03eb_201c.rdesc.txt\nat 1e12\n",
                  "line 2: at needs one number of seconds from 0 to 1000000000"},
        BadScript{"ClockRunsPastTheRecording",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\nat 999999999\nwait 3000\n",
                  "line 3: the clock passes 1000000000 s"},
        BadScript{"HugeRepeat",
                  "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nrepeat 2000000000\n",
                  "line 3: repeat needs one whole number of frames from 1 to 1000000"},
        BadScript{"HexNumber", "device $HID/Atmel_03eb_201c.rdesc.txt\nhold 0x10\n",
                  "line 2: hold needs one number"},
        BadScript{"NumberWithJunk", "device $HID/Atmel_03eb_201c.rdesc.txt\n\"wait\" \"5 junk\"\n",
                  "line 2: wait needs one number"},
        BadScript{"HexPosition", "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0x1,0.5\n",
                  "line 2: expected ID:X,Y with X and Y from 0 to 1, got '1:0x1,0.5'"},
        BadScript{"InfinitePosition", "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:inf,0.5\n",
                  "line 2: expected ID:X,Y"},
        BadScript{"HexContact", "device $HID/Atmel_03eb_201c.rdesc.txt\ndown 1:0.5,0.5\nup 0x1\n",
                  "line 3: expected a contact ID, got '0x1'"},
        BadScript{
            "LongWordIsQuotedShort",
            "device "
            "$HID/Atmel_03eb_201c.rdesc.txt\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
            "line 2: unknown command 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'..."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace mivu::test
