#include <gmock/gmock.h>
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

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// Event types of the posted events.
constexpr int kLeftMouseDown = platform::kCGEventLeftMouseDown,
              kLeftMouseUp = platform::kCGEventLeftMouseUp,
              kRightMouseDown = platform::kCGEventRightMouseDown,
              kRightMouseUp = platform::kCGEventRightMouseUp,
              kMouseMoved = platform::kCGEventMouseMoved,
              kScrollWheel = platform::kCGEventScrollWheel, kGesture = platform::kCGEventGesture;

const std::string kTwoDisplays =
    "--display points=1920x1080,mm=527x296,uuid=A "
    "--display points=1280x800,origin=1920:0,mm=300x190,uuid=B";

ToolRun replay(const std::string& recording, const std::string& arguments) {
    return runCommand(shellQuoted(toolPath("mivutouch-replay")) + " --events-only " + arguments +
                      " " + shellQuoted(dataPath("recordings/" + recording)));
}

std::vector<nlohmann::json> eventsOf(const ToolRun& run) {
    std::vector<nlohmann::json> events;
    for (const auto& line : linesOf(run.out)) events.push_back(nlohmann::json::parse(line));
    return events;
}

std::set<int> typesOf(const std::vector<nlohmann::json>& events) {
    std::set<int> types;
    for (const auto& event : events) types.insert(event.at("type").get<int>());
    return types;
}

// A recording under settings stored before start: the event types that must and must not be
// posted.
struct SettingCase {
    std::string name;
    std::string recording;
    std::string arguments;
    std::set<int> posted;
    std::set<int> notPosted;
    friend void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }
};

class ReplayModelSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ReplayModelSettingTest, GesturesFollowTheStoredSettings) {
    const SettingCase& c = GetParam();
    ToolRun run = replay(c.recording, c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<int> types = typesOf(eventsOf(run));
    EXPECT_THAT(types, IsSupersetOf(c.posted));
    for (int type : c.notPosted) EXPECT_FALSE(types.contains(type)) << "type " << type;
}

const SettingCase kSettingCases[] = {
    // An empty store: the registered defaults scroll with one finger.
    {"drag_scrolls_by_default", "drag.txt", "", {kScrollWheel}, {}},
    {"drag_moves_without_one_finger_scrolling",
     "drag.txt",
     "--set isScrollingWithOneFingerEnabled=false",
     {kMouseMoved},
     {kScrollWheel, kLeftMouseDown}},
    {"drag_clicks_on_lift",
     "drag.txt",
     "--set isClickOnLiftEnabled=YES",
     {kMouseMoved, kLeftMouseDown, kLeftMouseUp},
     {kScrollWheel}},
    {"secondary_tap_by_default", "secondary-tap.txt", "", {kRightMouseDown, kRightMouseUp}, {}},
    {"secondary_tap_switched_off",
     "secondary-tap.txt",
     "--set isSecondaryClickEnabled=0",
     {},
     {kRightMouseDown, kRightMouseUp}},
    {"pinch_magnifies_by_default", "pinch.txt", "", {kGesture}, {}},
    {"pinch_switched_off", "pinch.txt", "--set isMagnificationEnabled=false", {}, {kGesture}},
    // Taken as stored; a tolerance near the largest integer must not overflow into cancelling
    // every touch at once.
    {"tap_clicks_with_the_largest_error_resistance",
     "tap.txt",
     "--set errorResistance=9223372036854775807",
     {kLeftMouseDown, kLeftMouseUp},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Settings, ReplayModelSettingTest, ::testing::ValuesIn(kSettingCases),
                         [](const auto& testCase) { return testCase.param.name; });

std::vector<double> xOf(const ToolRun& run) {
    std::vector<double> xs;
    for (const auto& event : eventsOf(run)) {
        if (event.at("type") == kMouseMoved) xs.push_back(event.at("x").get<double>());
    }
    return xs;
}

TEST(ReplayModelTest, AStoredMappingSendsTheTouchscreenToItsDisplay) {
    const std::string moving = "--set isScrollingWithOneFingerEnabled=false " + kTwoDisplays;
    ToolRun unmapped = replay("drag.txt", moving);
    ToolRun mapped =
        replay("drag.txt",
               moving + R"( --mapping '{"17825792":{"screenUUID":"B","additionalRotation":0}}')");
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    ASSERT_THAT(xOf(unmapped), ::testing::Not(IsEmpty()));
    ASSERT_THAT(xOf(mapped), ::testing::Not(IsEmpty()));
    for (double x : xOf(unmapped)) EXPECT_LT(x, 1920);  // the newest display: the first
    for (double x : xOf(mapped)) EXPECT_GE(x, 1920);
}

TEST(ReplayModelTest, AStoredRotationTurnsTheTouchscreen) {
    const std::string moving = "--set isScrollingWithOneFingerEnabled=false";
    auto straight = xOf(replay("drag.txt", moving));
    auto turned =
        xOf(replay("drag.txt", moving + R"( --mapping '{"17825792":{"additionalRotation":180}}')"));
    ASSERT_EQ(straight.size(), turned.size());
    ASSERT_GE(straight.size(), 2u);
    // A drag to the right on the glass moves the pointer to the left.
    EXPECT_GT(straight.back(), straight.front());
    EXPECT_LT(turned.back(), turned.front());
}

TEST(ReplayModelTest, ADamagedMappingIsRefusedNotIgnored) {
    ToolRun damaged = replay("drag.txt", R"(--mapping '{"17825792":{"screenID":-1')");
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_THAT(damaged.err, HasSubstr("--mapping is not JSON"));
    EXPECT_EQ(damaged.out, "");
}

// The help lists each stored setting as KEY=DEFAULT from the model's settings table; storing
// every one of them at its default changes nothing.
TEST(ReplayModelTest, TheHelpListsEveryStoredSettingWithItsDefault) {
    auto help = runCommand(shellQuoted(toolPath("mivutouch-replay")) + " --help").out;
    auto lines = linesOf(help);
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("  --set KEY=VALUE");
    });
    ASSERT_NE(first, lines.end());
    std::string settings;
    std::vector<std::string> keys;
    for (auto line = first + 1; line != lines.end() && line->find("--mapping") == line->npos;
         ++line) {
        auto text = line->substr(line->find_first_not_of(' '));
        auto assignment = text.substr(0, text.find(' '));
        keys.push_back(assignment.substr(0, assignment.find('=')));
        settings += " --set " + assignment;
    }
    EXPECT_EQ(keys.size(), 14u);
    EXPECT_THAT(keys, ::testing::Contains("isCursorReturnEnabled"));
    EXPECT_THAT(keys, ::testing::Not(::testing::Contains("isPublishingMouseEventsEnabled")));
    ToolRun plain = replay("tour.txt", "");
    ToolRun atDefaults = replay("tour.txt", settings);
    ASSERT_EQ(atDefaults.exitCode, 0) << atDefaults.err << settings;
    EXPECT_EQ(atDefaults.out, plain.out);
}

TEST(ReplayModelTest, ASettingOfTheWrongKindOrNameIsRefused) {
    for (const std::string arguments : {"--set holdDuration=long", "--set errorResistance=2.5",
                                        "--set isMagnificationEnabled=maybe",
                                        "--set noSuchSetting=1", "--set holdDuration", "--set"}) {
        ToolRun run = replay("tap.txt", arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_THAT(run.err, HasSubstr("mivutouch-replay: ")) << arguments;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << arguments << ": " << run.err;
    }
}

}  // namespace
}  // namespace mivu::test
