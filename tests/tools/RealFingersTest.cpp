// What people did on real touchscreens (tests/data/evemu, its README says what each hand did),
// imported on a real descriptor with mivutouch-synth --from-evemu and played through the whole
// pipeline by mivutouch-replay (the application model as the engine's delegate, the registered
// defaults, the default 1920 x 1080 point, 527 x 296 mm display), against what the person meant.
//
// One row per recording and expectation; a recording whose gesture is wrong gets its row once
// the gesture is mended.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "platform/EventVocabulary.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

using nlohmann::json;

// The real descriptor each recorded touchscreen plays on: a multi-touch digitizer of the same kind
// with a contact collection for every finger of its recordings and a Contact Identifier field wide
// enough for every slot number.
struct Touchscreen {
    const char* recordingPrefix;
    const char* descriptor;
};
const Touchscreen kTouchscreens[] = {
    // Atmel maXTouch (10 slots, 800 x 480 units): Atmel's own maXTouch USB digitizer 03eb:8409,
    // the same controller family: five contact collections a report and a Contact Count for up to
    // 16 (hybrid reports, so the four-finger recording takes one report), 5-bit contact IDs for
    // slots 0-9, 276 x 156 mm.
    {"Atmel_maXTouch_Touchscreen.", "atmel_03eb_8409.rdesc.txt"},
    // EP0430M09 (5 slots, 1280 x 768 units, a small embedded panel): the Ilitek 222a:0015 touch
    // screen, ten contact collections, 6-bit IDs, 223 x 125 mm: the smallest bundled touch screen
    // with a declared physical size and more contact collections than the panel has slots.
    {"EP0430M09.", "ilitek_222a_0015.rdesc.txt"},
    // Wacom ISDv4 E6 Finger (2 slots, 2776 x 1569 units, a tablet PC's pen-and-touch digitizer):
    // the N-Trig 1b96:0c03, also a tablet PC pen-and-touch digitizer, two contact collections
    // (the two slots), 16-bit IDs, 258 x 146 mm, the Wacom's 16:9 shape.
    {"Wacom_ISDv4_E6_Finger.", "n_trig_1b96_0c03.rdesc.txt"},
};

constexpr double kDisplayWidth = 1920, kDisplayHeight = 1080;
// A click lands where the finger landed: within 3 mm of it on the 527 mm wide display.
constexpr double kWhereTouched = 3 * kDisplayWidth / 527;

enum class Expect {
    clicksWhereTouched,        // each tap one left click at its landing point, nothing else
    secondTapDoubleClicks,     // the second tap's click has click state 2
    scrollsWithoutClick,       // the drag scrolls; no button is pressed
    neverLeftClicks,           // no left button press at all
    staysStill,                // fingers put down and lifted: nothing scrolls or magnifies
    oneSecondaryClick,         // one right click, and no left press
    scrollsWithoutMagnifying,  // fingers moving together scroll as one and never pinch
    releasesEveryPress,        // each press is released before the next and by the end
    clicksNothingAtTheLift,    // fingers that moved together press no button, right included
};

const char* nameOf(Expect expect) {
    switch (expect) {
        case Expect::clicksWhereTouched:
            return "clicks_where_touched";
        case Expect::secondTapDoubleClicks:
            return "second_tap_double_clicks";
        case Expect::scrollsWithoutClick:
            return "scrolls_without_click";
        case Expect::neverLeftClicks:
            return "never_left_clicks";
        case Expect::staysStill:
            return "stays_still";
        case Expect::oneSecondaryClick:
            return "one_secondary_click";
        case Expect::scrollsWithoutMagnifying:
            return "scrolls_without_magnifying";
        case Expect::releasesEveryPress:
            return "releases_every_press";
        case Expect::clicksNothingAtTheLift:
            return "clicks_nothing_at_the_lift";
    }
    return "?";
}

struct Tap {
    double x, y;  // where the finger landed, as fractions of the touchscreen
};

struct RealFingerCase {
    const char* recording;  // under tests/data/evemu, without ".events"
    Expect expect;
    std::vector<Tap> taps{};  // clicksWhereTouched: each tap's landing point, in order
    friend void PrintTo(const RealFingerCase& c, std::ostream* out) {
        *out << c.recording << " " << nameOf(c.expect);
    }
};

const char* const kRecordings[] = {
    "Atmel_maXTouch_Touchscreen.1-finger-drag-up-down",
    "Atmel_maXTouch_Touchscreen.1-finger-fast-taps",
    "Atmel_maXTouch_Touchscreen.2-fingers-touch-release",
    "Atmel_maXTouch_Touchscreen.4-finger-drag-down",
    "EP0430M09.1-finger-drag-up-down",
    "EP0430M09.2-finger-scroll-down",
    "EP0430M09.2-fingers-touch-release",
    "EP0430M09.4-finger-drag-down",
    "Wacom_ISDv4_E6_Finger.2fg-double-tap",
    "Wacom_ISDv4_E6_Finger.2fg-tap",
    "Wacom_ISDv4_E6_Finger.double-center-circle",
    "Wacom_ISDv4_E6_Finger.double-center-scroll",
    "Wacom_ISDv4_E6_Finger.double-tap-center",
    "Wacom_ISDv4_E6_Finger.double-top-swipe",
    "Wacom_ISDv4_E6_Finger.single-center-circle",
    "Wacom_ISDv4_E6_Finger.single-center-scroll",
    "Wacom_ISDv4_E6_Finger.single-tap-center",
    "Wacom_ISDv4_E6_Finger.single-top-swipe",
};

std::vector<RealFingerCase> realFingerCases() {
    std::vector<RealFingerCase> cases = {
        {"Atmel_maXTouch_Touchscreen.1-finger-fast-taps",
         Expect::clicksWhereTouched,
         {{0.426, 0.505},
          {0.443, 0.476},
          {0.447, 0.499},
          {0.456, 0.532},
          {0.456, 0.524},
          {0.432, 0.524},
          {0.437, 0.522},
          {0.437, 0.551},
          {0.467, 0.526}}},
        {"Wacom_ISDv4_E6_Finger.single-tap-center", Expect::clicksWhereTouched, {{0.457, 0.453}}},
        {"Wacom_ISDv4_E6_Finger.double-tap-center",
         Expect::clicksWhereTouched,
         {{0.480, 0.481}, {0.477, 0.488}}},
        {"Wacom_ISDv4_E6_Finger.double-tap-center", Expect::secondTapDoubleClicks},

        {"Atmel_maXTouch_Touchscreen.1-finger-drag-up-down", Expect::scrollsWithoutClick},
        {"EP0430M09.1-finger-drag-up-down", Expect::scrollsWithoutClick},
        {"Wacom_ISDv4_E6_Finger.single-center-scroll", Expect::scrollsWithoutClick},
        {"Wacom_ISDv4_E6_Finger.single-top-swipe", Expect::scrollsWithoutClick},
        {"Wacom_ISDv4_E6_Finger.single-center-circle", Expect::scrollsWithoutClick},

        {"EP0430M09.2-fingers-touch-release", Expect::neverLeftClicks},
        {"Wacom_ISDv4_E6_Finger.2fg-tap", Expect::staysStill},
        {"Wacom_ISDv4_E6_Finger.2fg-double-tap", Expect::staysStill},

        {"EP0430M09.2-finger-scroll-down", Expect::neverLeftClicks},
        {"Atmel_maXTouch_Touchscreen.4-finger-drag-down", Expect::neverLeftClicks},
        {"EP0430M09.4-finger-drag-down", Expect::neverLeftClicks},

        // A first finger that rested for the hold duration starts no press once a second
        // finger is down.
        {"Atmel_maXTouch_Touchscreen.2-fingers-touch-release", Expect::neverLeftClicks},
        {"Wacom_ISDv4_E6_Finger.double-center-circle", Expect::neverLeftClicks},
        {"Wacom_ISDv4_E6_Finger.double-center-scroll", Expect::neverLeftClicks},
        {"Wacom_ISDv4_E6_Finger.double-top-swipe", Expect::neverLeftClicks},
        // A two-finger tap is a secondary click.
        {"Wacom_ISDv4_E6_Finger.2fg-tap", Expect::oneSecondaryClick},
        {"Wacom_ISDv4_E6_Finger.2fg-tap", Expect::neverLeftClicks},
        {"Wacom_ISDv4_E6_Finger.2fg-double-tap", Expect::oneSecondaryClick},
        {"Wacom_ISDv4_E6_Finger.2fg-double-tap", Expect::neverLeftClicks},
        // Two fingers moving together scroll as one.
        {"EP0430M09.2-finger-scroll-down", Expect::scrollsWithoutMagnifying},
        {"Wacom_ISDv4_E6_Finger.double-center-scroll", Expect::scrollsWithoutMagnifying},
        {"Wacom_ISDv4_E6_Finger.double-top-swipe", Expect::scrollsWithoutMagnifying},
        // Fingers put down and lifted, rolling within their tap radius: nothing moves.
        {"EP0430M09.2-fingers-touch-release", Expect::staysStill},
        {"Atmel_maXTouch_Touchscreen.2-fingers-touch-release", Expect::staysStill},
        // Fingers that travelled together are no tap however they lift, also when they scrolled
        // for over a second and lift 20 ms apart.
        {"Wacom_ISDv4_E6_Finger.double-center-scroll", Expect::clicksNothingAtTheLift},
        {"Wacom_ISDv4_E6_Finger.double-top-swipe", Expect::clicksNothingAtTheLift},
        // Fingers that travelled together are no tap however they lift.
        {"EP0430M09.2-finger-scroll-down", Expect::clicksNothingAtTheLift},
        {"Wacom_ISDv4_E6_Finger.double-center-circle", Expect::clicksNothingAtTheLift},
        {"Atmel_maXTouch_Touchscreen.4-finger-drag-down", Expect::clicksNothingAtTheLift},
        {"EP0430M09.4-finger-drag-down", Expect::clicksNothingAtTheLift},
    };
    for (const char* recording : kRecordings) {
        cases.push_back({recording, Expect::releasesEveryPress});
    }
    return cases;
}

// What the gestures get wrong today with these recordings.

std::string descriptorFor(const std::string& recording) {
    for (const auto& touchscreen : kTouchscreens) {
        if (recording.starts_with(touchscreen.recordingPrefix)) return touchscreen.descriptor;
    }
    ADD_FAILURE() << "no touchscreen for " << recording;
    return "";
}

// The events one recording posts; each recording is imported and played once per test program.
const std::vector<json>& played(const std::string& recording) {
    static std::map<std::string, std::vector<json>> cache;
    if (auto known = cache.find(recording); known != cache.end()) return known->second;
    TempFile imported("", ".txt");
    auto import =
        runCommand(shellQuoted(toolPath("mivutouch-synth")) + " --from-evemu " +
                   shellQuoted(dataPath("evemu/" + recording + ".events")) + " --descriptor " +
                   shellQuoted(dataPath("hid/" + descriptorFor(recording))) + " --out " +
                   shellQuoted(imported.path()));
    EXPECT_EQ(import.exitCode, 0) << import.err;
    auto replay = runCommand(shellQuoted(toolPath("mivutouch-replay")) + " --events-only " +
                             shellQuoted(imported.path()));
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(replay.err, "") << "every imported report fits its descriptor";
    std::vector<json> events;
    for (const auto& line : linesOf(replay.out)) events.push_back(json::parse(line));
    return cache[recording] = std::move(events);
}

int typeOf(const json& event) {
    return event.at("type").get<int>();
}

std::vector<json> ofType(const std::vector<json>& events, int type) {
    std::vector<json> found;
    for (const auto& event : events) {
        if (typeOf(event) == type) found.push_back(event);
    }
    return found;
}

// The first gesture event carrying a magnification field.
const json* firstMagnification(const std::vector<json>& events) {
    for (const auto& event : events) {
        if (typeOf(event) != platform::kCGEventGesture || !event.contains("doubles")) continue;
        for (uint32_t field : platform::kGestureMagnificationFields) {
            if (event["doubles"].contains(std::to_string(field))) return &event;
        }
    }
    return nullptr;
}

void expectNoMagnification(const std::vector<json>& events) {
    if (const json* magnification = firstMagnification(events)) {
        ADD_FAILURE() << "it magnified: " << magnification->dump();
    }
}

std::string summary(const std::vector<json>& events) {
    std::string text;
    int last = -1, run = 0;
    auto flush = [&] {
        if (run == 0) return;
        text += (text.empty() ? "" : " ") + std::to_string(last) +
                (run > 1 ? "x" + std::to_string(run) : "");
    };
    for (const auto& event : events) {
        if (typeOf(event) == last) {
            ++run;
            continue;
        }
        flush();
        last = typeOf(event);
        run = 1;
    }
    flush();
    return "posted event types: " + text;
}

void expectNoPress(const std::vector<json>& events, int type) {
    auto presses = ofType(events, type);
    EXPECT_TRUE(presses.empty()) << presses.size() << " presses of type " << type << ", the first "
                                 << (presses.empty() ? "" : presses[0].dump());
}

void expectClicksWhereTouched(const std::vector<json>& events, const std::vector<Tap>& taps) {
    auto downs = ofType(events, platform::kCGEventLeftMouseDown);
    auto ups = ofType(events, platform::kCGEventLeftMouseUp);
    ASSERT_EQ(downs.size(), taps.size()) << "one left click a tap";
    ASSERT_EQ(ups.size(), taps.size());
    for (size_t i = 0; i < taps.size(); ++i) {
        for (const auto* event : {&downs[i], &ups[i]}) {
            double dx = event->at("x").get<double>() - taps[i].x * kDisplayWidth;
            double dy = event->at("y").get<double>() - taps[i].y * kDisplayHeight;
            EXPECT_LE(std::hypot(dx, dy), kWhereTouched) << "tap " << i << ": " << event->dump();
        }
    }
    expectNoPress(events, platform::kCGEventRightMouseDown);
    expectNoPress(events, platform::kCGEventOtherMouseDown);
}

void expectEveryPressReleased(const std::vector<json>& events) {
    const std::pair<int, int> buttons[] = {
        {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp},
        {platform::kCGEventRightMouseDown, platform::kCGEventRightMouseUp},
        {platform::kCGEventOtherMouseDown, platform::kCGEventOtherMouseUp}};
    for (auto [down, up] : buttons) {
        bool pressed = false;
        for (const auto& event : events) {
            if (typeOf(event) == down) {
                EXPECT_FALSE(pressed) << "pressed again before a release: " << event.dump();
                pressed = true;
            } else if (typeOf(event) == up) {
                EXPECT_TRUE(pressed) << "released without a press: " << event.dump();
                pressed = false;
            }
        }
        EXPECT_FALSE(pressed) << "type " << down << " still pressed at the end";
    }
}

class RealFingersTest : public ::testing::TestWithParam<RealFingerCase> {};

TEST_P(RealFingersTest, DoesWhatThePersonMeant) {
    const auto& c = GetParam();
    const auto& events = played(c.recording);
    SCOPED_TRACE(summary(events));
    using platform::kCGEventScrollWheel;
    switch (c.expect) {
        case Expect::clicksWhereTouched:
            expectClicksWhereTouched(events, c.taps);
            break;
        case Expect::secondTapDoubleClicks: {
            auto downs = ofType(events, platform::kCGEventLeftMouseDown);
            ASSERT_GE(downs.size(), 2u);
            EXPECT_EQ(downs[1].at("ints").at("1").get<int>(), 2) << downs[1].dump();
            break;
        }
        case Expect::scrollsWithoutClick:
            EXPECT_FALSE(ofType(events, kCGEventScrollWheel).empty()) << "nothing scrolled";
            expectNoPress(events, platform::kCGEventLeftMouseDown);
            expectNoPress(events, platform::kCGEventRightMouseDown);
            expectNoPress(events, platform::kCGEventOtherMouseDown);
            break;
        case Expect::neverLeftClicks:
            expectNoPress(events, platform::kCGEventLeftMouseDown);
            break;
        case Expect::staysStill:
            EXPECT_TRUE(ofType(events, kCGEventScrollWheel).empty()) << "it scrolled";
            expectNoMagnification(events);
            break;
        case Expect::oneSecondaryClick:
            EXPECT_EQ(ofType(events, platform::kCGEventRightMouseDown).size(), 1u)
                << "right presses";
            EXPECT_EQ(ofType(events, platform::kCGEventRightMouseUp).size(), 1u)
                << "right releases";
            expectNoPress(events, platform::kCGEventLeftMouseDown);
            break;
        case Expect::scrollsWithoutMagnifying:
            EXPECT_FALSE(ofType(events, kCGEventScrollWheel).empty()) << "nothing scrolled";
            expectNoMagnification(events);
            break;
        case Expect::releasesEveryPress:
            expectEveryPressReleased(events);
            break;
        case Expect::clicksNothingAtTheLift:
            expectNoPress(events, platform::kCGEventLeftMouseDown);
            expectNoPress(events, platform::kCGEventRightMouseDown);
            expectNoPress(events, platform::kCGEventOtherMouseDown);
            break;
    }
}

std::string caseName(const ::testing::TestParamInfo<RealFingerCase>& info) {
    std::string name = std::string(info.param.recording) + "_" + nameOf(info.param.expect);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RealFingers, RealFingersTest, ::testing::ValuesIn(realFingerCases()),
                         caseName);

}  // namespace
}  // namespace mivu::test
