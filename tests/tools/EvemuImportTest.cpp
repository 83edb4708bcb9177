#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/Recording.h"
#include "platform/hid/ReportCodec.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

namespace fs = std::filesystem;
using platform::HIDElement;

// One contact of a report as a decoder reads it: position in logical units of the first X and Y
// of its collection.
struct Contact {
    int64_t id = 0;
    bool tip = false;
    int64_t x = 0, y = 0;
    bool operator==(const Contact&) const = default;
    friend void PrintTo(const Contact& c, std::ostream* out) {
        *out << "{" << c.id << (c.tip ? " down " : " up ") << c.x << "," << c.y << "}";
    }
};

struct Report {
    double time = 0;
    std::vector<Contact> contacts;  // the first Contact Count collections
};

// Reads back what the importer wrote on a descriptor with a Contact Count.
std::vector<Report> reportsOf(const std::string& recordingText) {
    auto recording = platform::hid::parseRecording(recordingText);
    EXPECT_TRUE(recording) << recording.error();
    if (!recording) return {};
    const auto& device = recording->devices.at(0);
    auto tree = platform::hid::parseReportDescriptor(device.descriptor);
    EXPECT_TRUE(tree) << tree.error();
    std::vector<Report> reports;
    for (const auto& recorded : device.reports) {
        std::vector<platform::hid::ElementValue> values;
        EXPECT_EQ(platform::hid::decodeReport(*tree, platform::hid::ReportType::Input,
                                              recorded.bytes, values),
                  platform::hid::DecodeStatus::Ok);
        Report report{recorded.time, {}};
        int64_t count = 0;
        const HIDElement* collection = nullptr;
        bool xSeen = false, ySeen = false;
        for (const auto& value : values) {
            const auto* element = value.element;
            auto is = [element](uint32_t page, uint32_t usage) {
                return element->usagePage == page && element->usage == usage;
            };
            if (is(0x0D, 0x54)) count = value.value;
            if (element->parent != collection && (is(0x0D, 0x42) || is(0x0D, 0x51))) {
                collection = element->parent;
                report.contacts.emplace_back();
                xSeen = ySeen = false;
            }
            if (report.contacts.empty() || element->parent != collection) continue;
            auto& contact = report.contacts.back();
            if (is(0x0D, 0x42)) contact.tip = value.value != 0;
            if (is(0x0D, 0x51)) contact.id = value.value;
            if (is(0x01, 0x30) && !xSeen) contact.x = value.value, xSeen = true;
            if (is(0x01, 0x31) && !ySeen) contact.y = value.value, ySeen = true;
        }
        if (report.contacts.size() > static_cast<size_t>(count)) report.contacts.resize(count);
        reports.push_back(std::move(report));
    }
    return reports;
}

// The 3M descriptor's X and Y run from 0 to 32767.
int64_t on3M(double fraction) {
    return std::lround(fraction * 32767);
}
const std::string k3M = "3m_0596_0500.rdesc.txt";

ToolRun import(const std::string& evemuPath, const std::string& descriptor = k3M,
               const std::string& more = "") {
    return runCommand(shellQuoted(toolPath("mivutouch-synth")) + " --from-evemu " +
                      shellQuoted(evemuPath) + " --descriptor " +
                      shellQuoted(dataPath("hid/" + descriptor)) + more);
}

const char* kHeader =
    "N: Test Panel\n"
    "I: 0003 1234 5678 0001\n"
    "A: 2f 0 9 0 0 0\n"
    "A: 35 0 1000 0 0 0\n"
    "A: 36 0 1000 0 0 0\n"
    "A: 39 0 65535 0 0 0\n";

struct ImportCase {
    const char* name;
    const char* events;            // after kHeader
    std::vector<Report> expected;  // positions as fractions of 1000, times in seconds
    friend void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }
};

Contact down(int64_t id, int64_t x, int64_t y) {
    return {id, true, on3M(x / 1000.0), on3M(y / 1000.0)};
}
Contact up(int64_t id, int64_t x, int64_t y) {
    return {id, false, on3M(x / 1000.0), on3M(y / 1000.0)};
}

class EvemuImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(EvemuImportTest, ContactsTheKernelSawBecomeTheReportsOfTheDescriptor) {
    TempFile evemu(std::string(kHeader) + GetParam().events, ".events");
    auto run = import(evemu.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto reports = reportsOf(run.out);
    ASSERT_EQ(reports.size(), GetParam().expected.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_NEAR(reports[i].time, GetParam().expected[i].time, 1e-6) << "report " << i;
        EXPECT_EQ(reports[i].contacts, GetParam().expected[i].contacts) << "report " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, EvemuImportTest,
    ::testing::Values(
        // Slots are the contacts' IDs; a slot's values hold until they change (the kernel sends
        // only changes); a new tracking ID in a slot without an end is a lift and a landing.
        // Times count from the first event.
        ImportCase{"ProtocolBSlots",
                   "E: 100.000000 0003 0039 7\n"
                   "E: 100.000000 0003 0035 250\n"
                   "E: 100.000000 0003 0036 500\n"
                   "E: 100.000000 0000 0000 0\n"
                   "E: 100.010000 0003 002f 1\n"
                   "E: 100.010000 0003 0039 8\n"
                   "E: 100.010000 0003 0035 750\n"
                   "E: 100.010000 0003 0036 500\n"
                   "E: 100.010000 0000 0000 0\n"
                   "E: 100.020000 0003 002f 0\n"
                   "E: 100.020000 0003 0036 600\n"
                   "E: 100.020000 0000 0000 0\n"
                   "E: 100.030000 0003 0039 -001\t# EV_ABS / ABS_MT_TRACKING_ID -1\n"
                   "E: 100.030000 0000 0000 0000\t# ------------ SYN_REPORT (0) ---------- +10ms\n"
                   "E: 100.040000 0003 002f 1\n"
                   "E: 100.040000 0003 0039 9\n"
                   "E: 100.040000 0003 0035 800\n"
                   "E: 100.040000 0000 0000 0\n"
                   "E: 100.050000 0003 0039 -1\n"
                   "E: 100.050000 0001 014a 0\n"
                   "E: 100.050000 0000 0000 0\n",
                   {{0.00, {down(0, 250, 500)}},
                    {0.01, {down(0, 250, 500), down(1, 750, 500)}},
                    {0.02, {down(0, 250, 600), down(1, 750, 500)}},
                    {0.03, {up(0, 250, 600), down(1, 750, 500)}},
                    {0.04, {up(1, 750, 500)}},
                    {0.04, {down(1, 800, 500)}},
                    {0.05, {up(1, 800, 500)}}}},
        // Anonymous contacts keep the ID of the nearest contact of the frame before, whatever
        // their order; a newcomer takes the lowest free ID; an empty frame lifts all.
        ImportCase{"ProtocolANearestContacts",
                   "E: 0.000000 0003 0035 200\nE: 0.000000 0003 0036 200\nE: 0.000000 0000 0002 0\n"
                   "E: 0.000000 0003 0035 800\nE: 0.000000 0003 0036 800\nE: 0.000000 0000 0002 0\n"
                   "E: 0.000000 0000 0000 0\n"
                   "E: 0.010000 0003 0035 790\nE: 0.010000 0003 0036 810\nE: 0.010000 0000 0002 0\n"
                   "E: 0.010000 0003 0035 210\nE: 0.010000 0003 0036 190\nE: 0.010000 0000 0002 0\n"
                   "E: 0.010000 0000 0000 0\n"
                   "E: 0.020000 0003 0035 795\nE: 0.020000 0003 0036 805\nE: 0.020000 0000 0002 0\n"
                   "E: 0.020000 0000 0000 0\n"
                   "E: 0.030000 0003 0035 500\nE: 0.030000 0003 0036 500\nE: 0.030000 0000 0002 0\n"
                   "E: 0.030000 0003 0035 800\nE: 0.030000 0003 0036 800\nE: 0.030000 0000 0002 0\n"
                   "E: 0.030000 0000 0000 0\n"
                   "E: 0.040000 0000 0002 0\n"
                   "E: 0.040000 0000 0000 0\n",
                   {{0.00, {down(0, 200, 200), down(1, 800, 800)}},
                    {0.01, {down(0, 210, 190), down(1, 790, 810)}},
                    {0.02, {up(0, 210, 190), down(1, 795, 805)}},
                    {0.03, {down(0, 500, 500), down(1, 800, 800)}},
                    {0.04, {up(0, 500, 500), up(1, 800, 800)}}}},
        // The event layer drops frames that change nothing: through the silence while the finger
        // rests, its frame comes again at the median interval (10 ms), no closer than half an
        // interval to the next; nothing fills the pause between two touches.
        ImportCase{"RestingFingerRepeated",
                   "E: 0.000000 0003 0039 1\nE: 0.000000 0003 0035 100\n"
                   "E: 0.000000 0003 0036 100\nE: 0.000000 0000 0000 0\n"
                   "E: 0.010000 0003 0035 110\nE: 0.010000 0000 0000 0\n"
                   "E: 0.020000 0003 0035 120\nE: 0.020000 0000 0000 0\n"
                   "E: 0.100000 0003 0035 130\nE: 0.100000 0000 0000 0\n"
                   "E: 0.110000 0003 0039 -1\nE: 0.110000 0000 0000 0\n"
                   "E: 0.500000 0003 0039 2\nE: 0.500000 0000 0000 0\n"
                   "E: 0.510000 0003 0039 -1\nE: 0.510000 0000 0000 0\n",
                   {{0.00, {down(0, 100, 100)}},
                    {0.01, {down(0, 110, 100)}},
                    {0.02, {down(0, 120, 100)}},
                    {0.03, {down(0, 120, 100)}},
                    {0.04, {down(0, 120, 100)}},
                    {0.05, {down(0, 120, 100)}},
                    {0.06, {down(0, 120, 100)}},
                    {0.07, {down(0, 120, 100)}},
                    {0.08, {down(0, 120, 100)}},
                    {0.09, {down(0, 120, 100)}},
                    {0.10, {down(0, 130, 100)}},
                    {0.11, {up(0, 130, 100)}},
                    {0.50, {down(0, 130, 100)}},
                    {0.51, {up(0, 130, 100)}}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A folder of its own for a recording and the description beside it, removed with the object.
class EvemuFolder {
  public:
    EvemuFolder()
        : path_(fs::temp_directory_path() / ("mivu-evemu-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~EvemuFolder() { fs::remove_all(path_); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name) << text;
        return (path_ / name).string();
    }

  private:
    fs::path path_;
};

// Collections such as the shared one keep the device description in NAME.desc and the events of
// each gesture in NAME.GESTURE.events.
TEST(EvemuImportDescriptionTest, RangesNameAndIDsComeFromTheDescriptionBesideTheEvents) {
    EvemuFolder folder;
    folder.write("Panel.desc",
                 "# EVEMU 1.2\nN: Panel Of The Description\nI: 0003 056a 00e6 0139\n"
                 "A: 35 0 2000 0 0 0\nA: 36 0 500 0 0 0\n");
    auto events = folder.write("Panel.tap.events",
                               "E: 5.000000 0003 0039 3\nE: 5.000000 0003 0035 500\n"
                               "E: 5.000000 0003 0036 250\nE: 5.000000 0000 0000 0\n"
                               "E: 5.020000 0003 0039 -1\nE: 5.020000 0000 0000 0\n");
    auto run = import(events);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto recording = platform::hid::parseRecording(run.out);
    ASSERT_TRUE(recording) << recording.error();
    const auto& device = recording->devices.at(0);
    EXPECT_EQ(device.name, "Panel Of The Description");
    EXPECT_EQ(device.vendorID, 0x056au);
    EXPECT_EQ(device.productID, 0x00e6u);
    EXPECT_EQ(device.descriptor, realDescriptor(k3M));
    auto reports = reportsOf(run.out);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].contacts, (std::vector<Contact>{{0, true, on3M(0.25), on3M(0.5)}}));
    EXPECT_EQ(reports[1].contacts, (std::vector<Contact>{{0, false, on3M(0.25), on3M(0.5)}}));
    EXPECT_NEAR(reports[1].time, 0.02, 1e-6);
}

struct BadImport {
    const char* name;
    const char* events;     // the recording's text; nullptr: no file at all
    const char* arguments;  // "$EV" names the recording, "$HID/" the descriptors' folder
    int exitCode;
    const char* error;
    friend void PrintTo(const BadImport& c, std::ostream* out) { *out << c.name; }
};

class BadImportTest : public ::testing::TestWithParam<BadImport> {};

TEST_P(BadImportTest, FailsWithOneLineAndWritesNothing) {
    const auto& c = GetParam();
    TempFile evemu(c.events ? c.events : "", ".events");
    TempFile output("", ".txt");
    std::string arguments = c.arguments;
    auto replace = [&arguments](const std::string& marker, const std::string& with) {
        for (auto at = arguments.find(marker); at != std::string::npos; at = arguments.find(marker))
            arguments.replace(at, marker.size(), with);
    };
    replace("$EV", shellQuoted(c.events ? evemu.path() : "/nonexistent/none.events"));
    replace("$HID/", dataPath("hid/"));
    replace("$OUT", shellQuoted(output.path()));
    auto run = runCommand(shellQuoted(toolPath("mivutouch-synth")) + " " + arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(readFile(output.path()).empty()) << "nothing written on failure";
    auto lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
}

const char* kTap =
    "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\n"
    "E: 0.000000 0003 0039 1\nE: 0.000000 0003 0035 500\nE: 0.000000 0003 0036 500\n"
    "E: 0.000000 0000 0000 0\nE: 0.020000 0003 0039 -1\nE: 0.020000 0000 0000 0\n";

INSTANTIATE_TEST_SUITE_P(
    Imports, BadImportTest,
    ::testing::Values(
        BadImport{"WithoutDescriptor", kTap, "--from-evemu $EV --out $OUT", 2,
                  "--from-evemu needs --descriptor"},
        BadImport{"WithAScriptToo", kTap,
                  "x.touch --from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt", 2,
                  "not both"},
        BadImport{"DescriptorWithoutEvemu", kTap,
                  "x.touch --descriptor $HID/3m_0596_0500.rdesc.txt", 2, "goes with --from-evemu"},
        BadImport{"EvemuWithoutFile", kTap, "--from-evemu", 2, "--from-evemu needs"},
        BadImport{"NoSuchRecording", nullptr,
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "cannot read"},
        BadImport{"MalformedEvent",
                  "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\nE: 0.000000 0003 zz 500\n",
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "line 3: expected E: SECONDS TYPE CODE VALUE"},
        BadImport{"TimeGoesBack",
                  "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\n"
                  "E: 1.000000 0003 0035 500\nE: 0.500000 0000 0000 0\n",
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "line 4: the time stamp goes back"},
        BadImport{"NoAxisRanges",
                  "E: 0.000000 0003 0039 1\nE: 0.000000 0003 0035 500\nE: 0.000000 0000 0000 0\n",
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "no axis ranges of ABS_MT_POSITION_X and _Y"},
        BadImport{"NoContacts",
                  "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\n"
                  "E: 0.000000 0001 014a 1\nE: 0.000000 0000 0000 0\n",
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "no contact"},
        BadImport{"HalfAnAnonymousContact",
                  "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\n"
                  "E: 0.000000 0003 0035 500\nE: 0.000000 0000 0002 0\nE: 0.000000 0000 0000 0\n",
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out $OUT", 1,
                  "line 4: a contact without both"},
        BadImport{"NotATouchscreen", kTap, "--from-evemu $EV --descriptor $HID/INDEX.md --out $OUT",
                  1, "INDEX.md"},
        // Slot 40 needs six bits; this Atmel's Contact Identifier has five.
        BadImport{"ContactIDTooWideForTheField",
                  "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\nE: 0.000000 0003 002f 40\n"
                  "E: 0.000000 0003 0039 1\nE: 0.000000 0003 0035 500\nE: 0.000000 0003 0036 500\n"
                  "E: 0.000000 0000 0000 0\n",
                  "--from-evemu $EV --descriptor $HID/atmel_03eb_8409.rdesc.txt --out $OUT", 1,
                  "contact ID 40 does not fit the 5-bit Contact Identifier field"},
        BadImport{"UnwritableOutput", kTap,
                  "--from-evemu $EV --descriptor $HID/3m_0596_0500.rdesc.txt --out "
                  "/nonexistent/out.txt",
                  1, "cannot write /nonexistent/out.txt"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace mivu::test
