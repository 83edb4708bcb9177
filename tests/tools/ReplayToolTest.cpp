#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "platform/EventVocabulary.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

ToolRun replay(const std::string& arguments) {
    return runCommand(shellQuoted(toolPath("mivutouch-replay")) + " " + arguments);
}

std::string recording(const std::string& name) {
    return shellQuoted(dataPath("recordings/" + name));
}

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    for (const auto& line : linesOf(out)) {
        if (!line.empty() && line.front() == '{') lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::set<std::string> keysOf(const nlohmann::json& line) {
    std::set<std::string> keys;
    for (const auto& item : line.items()) keys.insert(item.key());
    return keys;
}

TEST(ReplayToolTest, PrintsTheSystemsLinesAndOneJsonLinePerEvent) {
    auto run = replay(recording("tap.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Touchscreen connected with locationID: 0x01100000\n"),
              std::string::npos);
    auto events = jsonLines(run.out);
    ASSERT_FALSE(events.empty());
    for (const auto& event : events) {
        std::set<std::string> expected = {"t", "type", "x", "y", "ints", "doubles"};
        uint32_t type = event["type"];
        if (type >= platform::kCGEventLeftMouseDown &&
            type <= platform::kCGEventRightMouseDragged) {
            expected.insert("button");
        }
        if (type == platform::kCGEventGesture) expected.insert("flags");
        EXPECT_EQ(keysOf(event), expected) << event.dump();
    }
}

TEST(ReplayToolTest, EventsOnlyLeavesTheSystemsLinesOut) {
    auto run = replay("--events-only " + recording("tap.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = linesOf(run.out);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_EQ(line.front(), '{') << line;
}

// The recorded tap lands at 0.11 s, rests from 0.12 s and lifts at 0.15 s; each step comes before
// the events it causes.
TEST(ReplayToolTest, TraceGesturesPrintsEachStepWithItsVirtualTimeBeforeItsEvents) {
    auto run = replay("--trace-gestures --events-only " + recording("tap.txt"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> steps;
    std::vector<std::string> order;
    for (const auto& line : linesOf(run.out)) {
        if (line.empty()) continue;
        order.push_back(line.front() == '{' ? "event" : "step");
        if (line.front() != '{') steps.push_back(line.substr(0, line.rfind(" bij ")));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "0.110000 gebaar 0x01100000 contact 1: idle -> touching (contact)",
                         "0.120000 gebaar 0x01100000 contact 1: touching -> resting (stil)",
                         "0.150000 gebaar 0x01100000 contact 1: resting -> idle (getikt)"}));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "step") << run.out;
    EXPECT_EQ(order.back(), "event") << "the click follows its step";
}

TEST(ReplayToolTest, ScrollEventsCarryTheirWheelsAsFieldsElevenAndTwelve) {
    auto events = jsonLines(replay("--events-only " + recording("flick.txt")).out);
    int scrolls = 0;
    for (const auto& event : events) {
        if (event["type"] != 22) continue;
        ++scrolls;
        EXPECT_TRUE(event["ints"].contains("11") && event["ints"].contains("12")) << event.dump();
    }
    EXPECT_GT(scrolls, 0);
}

TEST(ReplayToolTest, TailStopsTheClockAfterTheLastReport) {
    // The flick's momentum runs for seconds after its last report, the lift at 0.16 s.
    auto full = jsonLines(replay("--events-only " + recording("flick.txt")).out);
    auto cut = jsonLines(replay("--events-only --tail 0.1 " + recording("flick.txt")).out);
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), full.size());
    EXPECT_LE(cut.back()["t"].get<double>(), 0.26 + 1e-9);
    EXPECT_GT(full.back()["t"].get<double>(), 1.0);
}

TEST(ReplayToolTest, InterfacesOfOnePhysicalDeviceShareTheirLocation) {
    // Two interfaces of one USB device (input0, input1), then a device of its own.
    std::string tap = readFile(dataPath("recordings/tap.txt"));
    std::string text = "D: 0\n" + tap + "D: 1\n" + tap + "D: 2\n" + tap;
    auto replace = [&text](const std::string& from, const std::string& to, size_t nth) {
        size_t at = std::string::npos;
        for (size_t i = 0; i <= nth; ++i) at = text.find(from, at + 1);
        text.replace(at, from.size(), to);
    };
    replace("-2/input0", "-2/input1", 1);
    replace("usb-0000:00:14.0-2/input0", "usb-0000:00:14.0-7/input0", 1);
    TempFile file(text);
    auto run = replay("--events-only " + shellQuoted(file.path()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto system = replay(shellQuoted(file.path())).out;
    EXPECT_NE(system.find("Ignoring secondary interface for 0x01100000"), std::string::npos);
    EXPECT_NE(system.find("Touchscreen connected with locationID: 0x01200000"), std::string::npos);
    EXPECT_EQ(system.find("0x01300000"), std::string::npos);
}

TEST(ReplayToolTest, ARecordingCutOffMidDragEndsWithTheButtonReleased) {
    auto events = jsonLines(replay("--events-only " + recording("drag-cut-off.txt")).out);
    ASSERT_GE(events.size(), 2u);
    const auto& last = events.back();
    const auto& dragged = events[events.size() - 2];
    EXPECT_EQ(dragged["type"], 6);
    EXPECT_EQ(last["type"], 2) << "the unplug releases the button";
    EXPECT_EQ(last["x"], dragged["x"]);
    EXPECT_EQ(last["y"], dragged["y"]);
}

class LiftedRecordingTest : public ::testing::TestWithParam<const char*> {};

// Every finger lifted before the end: the unplugging at the end adds the disconnection lines
// and nothing else.
TEST_P(LiftedRecordingTest, EndsWithOnlyTheDisconnectionLines) {
    auto run = replay(recording(GetParam()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = linesOf(run.out);
    auto lastEvent = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return !line.empty() && line.front() == '{';
    });
    ASSERT_NE(lastEvent, lines.rend());
    std::vector<std::string> after(lastEvent.base(), lines.end());
    ASSERT_FALSE(after.empty());
    for (size_t i = 0; i < after.size(); ++i) {
        const char* expected =
            i % 2 == 0 ? "Handle_RemovalCallback" : "Touchscreen disconnected with locationID: 0x0";
        EXPECT_NE(after[i].find(expected), std::string::npos) << after[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, LiftedRecordingTest,
                         ::testing::Values("tap.txt", "flick.txt", "pinch.txt", "two_screens.txt"));

struct BadArguments {
    const char* name;
    const char* arguments;
    friend void PrintTo(const BadArguments& c, std::ostream* out) { *out << c.name; }
};

class ReplayArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(ReplayArgumentsTest, FailsWithOneLineOnStandardError) {
    auto run = replay(std::string(GetParam().arguments) + " " + recording("tap.txt"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReplayArgumentsTest,
    ::testing::Values(BadArguments{"DisplayWithoutPoints", "--display mm=300x200"},
                      BadArguments{"DisplayWithBadSize", "--display points=0x1080"},
                      BadArguments{"DisplayWithUnknownKey", "--display points=800x600,depth=3"},
                      BadArguments{"MirrorOfNothing", "--display points=800x600,mirrors=4"},
                      BadArguments{"NegativeTail", "--tail -1"},
                      BadArguments{"UnknownOption", "--fast"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReplayToolTest, AMissingRecordingFailsWithOneLine) {
    auto run = replay(shellQuoted(dataPath("recordings/no-such-recording.txt")));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
}

}  // namespace
}  // namespace mivu::test
