#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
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
    std::string name = info.param.substr(0, info.param.find('.'));
    for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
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

}  // namespace
}  // namespace mivu::test
