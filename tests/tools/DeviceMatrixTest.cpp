// Every bundled touchscreen, every gesture: for each real descriptor with a Touch Screen collection
// that holds contact collections, mivutouch-synth writes what that touchscreen sends for a tap, a
// double tap, a drag and a two-finger frame, and mivutouch-replay plays it through the whole
// pipeline (input module, touch engine, application model, posted events).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "input/HIDTouchscreenManager.h"
#include "input/TouchReportDecoding.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/hid/ElementTree.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;

// Touchscreens that cannot send a two-finger frame, and why; every other gesture works on them.
struct NoTwoFingerFrame {
    const char* descriptor;
    const char* reason;
};

constexpr const char* kSingleTouch =
    "one contact slot and no Contact Count: every report is a frame of one contact, so two "
    "fingers never share a frame";

const std::vector<NoTwoFingerFrame>& noTwoFingerFrame() {
    static const std::vector<NoTwoFingerFrame> list = {
        {"Atmel_03eb_211c.rdesc.txt", kSingleTouch},
        {"Data_modul_7374_1232.rdesc.txt", kSingleTouch},
        {"Data_modul_7374_1252.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_7224.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_72fa.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_7337.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_7349.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_73f4.rdesc.txt", kSingleTouch},
        {"Egalax_capacitive_0eef_a001.rdesc.txt", kSingleTouch},
        {"Ideacom_1cb6_6650.rdesc.txt", kSingleTouch},
        {"Penmount_14e1_3500.rdesc.txt", kSingleTouch},
        {"Zytronic_14c8_0005.rdesc.txt", kSingleTouch},
        {"Trs_star_238f_0001.rdesc.txt",
         "one physical finger collection beside a logical Device Configuration collection, which "
         "the layout takes as a second contact slot (every logical collection of the layout is "
         "one): two fingers need two reports, but with two slots the second report's Contact "
         "Count 0 does not continue the frame, and the empty slot decodes as a contact"},
    };
    return list;
}

bool canSendTwoFingerFrame(const std::string& file) {
    const auto& list = noTwoFingerFrame();
    return std::none_of(list.begin(), list.end(), [&file](const NoTwoFingerFrame& entry) {
        return file == entry.descriptor;
    });
}

// Whether the input module finds contacts on this descriptor: a Touch Screen collection that
// holds contact collections, as the decoder counts them.
bool hasTouchScreenWithContacts(const std::string& file) {
    auto tree = platform::hid::parseReportDescriptor(realDescriptor(file));
    if (!tree) return false;
    const auto& elements = tree->elements();
    return std::any_of(elements.begin(), elements.end(), [](const platform::HIDElement* element) {
        return IsContactCollection(*element) && BelongsToTouchReport(*element);
    });
}

std::vector<std::string> touchscreenDescriptors() {
    std::vector<std::string> files;
    for (const auto& file : realDescriptorFiles()) {
        if (hasTouchScreenWithContacts(file)) files.push_back(file);
    }
    return files;
}

// The gestures, each in a time window of its own, far enough apart that no click counts on and
// no touch lingers into the next.
constexpr double kDoubleTapStart = 1.0;
constexpr double kDragStart = 2.0;
constexpr double kTwoFingerStart = 4.0;
// Where the finger lands, and where that is on the default 1920 x 1080 display.
constexpr double kTouchX = 0.3;
constexpr double kTouchY = 0.6;
constexpr double kDisplayWidth = 1920;
constexpr double kDisplayHeight = 1080;
// Generous for the coarsest logical range, well below the offset of a repeated X's centre.
constexpr double kTolerance = 0.005;

std::string gestureScript(const std::string& file) {
    return "device " + dataPath("hid/" + file) +
           " name=\"matrix\" phys=usb-0000:00:14.0-2/input0\n"
           "at 0.1\n"  // tap
           "down 1:0.3,0.6\nhold 0.04\nup 1\n"
           "at 1.1\n"  // double tap
           "down 1:0.3,0.6\nhold 0.03\nup 1\nwait 0.1\ndown 2:0.3,0.6\nhold 0.03\nup 2\n"
           "at 2.1\n"  // drag
           "down 1:0.3,0.6\nmove 1:0.3,0.3 over 0.2\nhold 0.05\nup 1\n"
           "at 4.1\n"  // two fingers
           "down 1:0.3,0.6 2:0.5,0.6\nhold 0.05\nup 1 2\n";
}

struct Event {
    double time;
    int type;
    double x;
    double y;
    int64_t clickState;
};

// What the replay printed: its events and, per frame, how many touches the touch set held.
struct Replayed {
    std::vector<Event> events;
    std::vector<int> touchSetSizes;
};

Replayed parseReplay(const std::string& out) {
    Replayed replayed;
    const std::string touchSet = "Touch Set contains ";
    for (const auto& line : linesOf(out)) {
        if (line.starts_with(touchSet)) {
            replayed.touchSetSizes.push_back(std::stoi(line.substr(touchSet.size())));
        }
        if (line.empty() || line.front() != '{') continue;
        auto json = nlohmann::json::parse(line);
        replayed.events.push_back(
            {json["t"], json["type"], json["x"], json["y"], json["ints"].value("1", int64_t{0})});
    }
    return replayed;
}

std::vector<Event> eventsBetween(const Replayed& replayed, double from, double to) {
    std::vector<Event> events;
    for (const auto& event : replayed.events) {
        if (event.time >= from && event.time < to) events.push_back(event);
    }
    return events;
}

constexpr int kLeftMouseDown = 1;
constexpr int kLeftMouseUp = 2;
constexpr int kScrollWheel = 22;

std::vector<Event> ofType(const std::vector<Event>& events, int type) {
    std::vector<Event> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [type](const Event& event) { return event.type == type; });
    return found;
}

std::vector<int64_t> clickStates(const std::vector<Event>& events) {
    std::vector<int64_t> states;
    for (const auto& event : events) states.push_back(event.clickState);
    return states;
}

void expectAtTheTouchPoint(const std::vector<Event>& events, const char* what) {
    for (const auto& event : events) {
        EXPECT_NEAR(event.x, kTouchX * kDisplayWidth, kTolerance * kDisplayWidth) << what;
        EXPECT_NEAR(event.y, kTouchY * kDisplayHeight, kTolerance * kDisplayHeight) << what;
    }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find(".rdesc"));
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class DeviceMatrixTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DeviceMatrixTest, TapDoubleTapDragAndTwoFingersWork) {
    TempFile script(gestureScript(GetParam()), ".touch");
    TempFile recording("");
    auto synth = runCommand(shellQuoted(toolPath("mivutouch-synth")) + " -o " +
                            shellQuoted(recording.path()) + " " + shellQuoted(script.path()));
    ASSERT_EQ(synth.exitCode, 0) << synth.err;
    auto run = runCommand(shellQuoted(toolPath("mivutouch-replay")) + " --touches " +
                          shellQuoted(recording.path()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto replayed = parseReplay(run.out);

    auto tap = eventsBetween(replayed, 0, kDoubleTapStart);
    EXPECT_THAT(clickStates(ofType(tap, kLeftMouseDown)), ElementsAre(1)) << "tap";
    EXPECT_THAT(clickStates(ofType(tap, kLeftMouseUp)), ElementsAre(1)) << "tap";
    expectAtTheTouchPoint(ofType(tap, kLeftMouseDown), "tap");

    auto doubleTap = eventsBetween(replayed, kDoubleTapStart, kDragStart);
    EXPECT_THAT(clickStates(ofType(doubleTap, kLeftMouseDown)), ElementsAre(1, 2)) << "double tap";
    EXPECT_THAT(clickStates(ofType(doubleTap, kLeftMouseUp)), ElementsAre(1, 2)) << "double tap";
    expectAtTheTouchPoint(ofType(doubleTap, kLeftMouseDown), "double tap");

    auto drag = eventsBetween(replayed, kDragStart, kTwoFingerStart);
    EXPECT_FALSE(ofType(drag, kScrollWheel).empty()) << "drag";
    EXPECT_TRUE(ofType(drag, kLeftMouseDown).empty()) << "drag";

    if (!canSendTwoFingerFrame(GetParam())) return;
    int most = 0;
    for (int size : replayed.touchSetSizes) most = std::max(most, size);
    EXPECT_EQ(most, 2) << "two fingers";
}

INSTANTIATE_TEST_SUITE_P(BundledTouchscreens, DeviceMatrixTest,
                         ::testing::ValuesIn(touchscreenDescriptors()), testName);

// The decoder's view of a descriptor: how many contact slots its layout has, and whether its
// reports carry a Contact Count.
struct Layout {
    size_t slots = 0;
    bool contactCount = false;
};

Layout layoutOf(const std::string& file) {
    auto tree = platform::hid::parseReportDescriptor(realDescriptor(file));
    Layout layout;
    if (!tree) return layout;
    for (const platform::HIDElement* element : tree->elements()) {
        if (layout.slots == 0 && element->isInput() && BelongsToTouchReport(*element)) {
            DeviceState state;
            IdentifyElements(state, *element, false);
            layout.slots = state.contactCollections.size();
        }
        if (element->isInput() && element->usagePage == 0x0D && element->usage == 0x54) {
            layout.contactCount = true;
        }
    }
    return layout;
}

// The exceptions name bundled touchscreens, each with a reason, and every single-touch one is
// among them.
TEST(DeviceMatrixListTest, ExceptionsAreBundledTouchscreensAndIncludeEverySingleTouchOne) {
    auto files = touchscreenDescriptors();
    for (const auto& entry : noTwoFingerFrame()) {
        EXPECT_NE(std::find(files.begin(), files.end(), entry.descriptor), files.end())
            << entry.descriptor;
        EXPECT_STRNE(entry.reason, "") << entry.descriptor;
    }
    for (const auto& file : files) {
        Layout layout = layoutOf(file);
        if (layout.slots == 1 && !layout.contactCount) {
            EXPECT_FALSE(canSendTwoFingerFrame(file)) << file << " is single-touch";
        }
    }
}

}  // namespace
}  // namespace mivu::test
