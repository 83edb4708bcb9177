#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mouse_interface/AbsolutePointerFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class AbsolutePointerGesturesTest : public AbsolutePointerFixture {
  protected:
    // One step of a script: a report with the finger down or up at (x, y), or time passing.
    struct Step {
        enum Kind { down, up, wait } kind;
        double x = 0;
        double y = 0;
    };
    static Step at(int x, int y) { return {Step::down, double(x), double(y)}; }
    static Step upAt(int x, int y) { return {Step::up, double(x), double(y)}; }
    static Step after(double seconds) { return {Step::wait, seconds, 0}; }

    void play(const std::vector<Step>& script) {
        for (const Step& step : script) {
            if (step.kind == Step::wait) {
                advance(step.x);
            } else {
                ASSERT_TRUE(device->sendReport(
                    mouseReport(int(step.x), int(step.y), step.kind == Step::down)));
            }
        }
    }
    std::vector<int64_t> clickStatesOfDowns() const {
        std::vector<int64_t> states;
        for (const auto& record : sim.events->posted()) {
            if (record.event.type == platform::kCGEventLeftMouseDown)
                states.push_back(record.event.integerValueField(platform::kCGMouseEventClickState));
        }
        return states;
    }
};

TEST_F(AbsolutePointerGesturesTest, TransitionTable) {
    struct Case {
        const char* name;
        const char* underTheFinger;  // role of the element covering the display; none: scrollable
        std::vector<Step> script;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"tap",
         nullptr,
         {at(100, 100), upAt(100, 100)},
         {"moved 100,100", "down 100,100 c1", "up 100,100 c1"}},
        {"a tap that moved 8 points clicks where it was pressed",
         "AXToolbar",
         {at(100, 100), at(108, 100), upAt(108, 100)},
         {"moved 100,100", "down 100,100 c1", "up 100,100 c1"}},
        {"10 points is not yet a move",
         "AXToolbar",
         {at(100, 100), at(110, 100), upAt(110, 100)},
         {"moved 100,100", "down 100,100 c1", "up 100,100 c1"}},
        {"11 points on nothing scrollable drags from the press point",
         "AXToolbar",
         {at(100, 100), at(111, 100), at(111, 100), at(130, 120), upAt(131, 121)},
         {"moved 100,100", "down 100,100 c1", "dragged 111,100 c1", "dragged 130,120 c1",
          "up 131,121 c1"}},
        {"11 points on scrollable content scroll",
         nullptr,
         {at(100, 100), at(100, 111), at(100, 111), at(97, 131), after(0.2), upAt(97, 131)},
         {"moved 100,100", "scroll 11,0 p1 m0", "scroll 20,-3 p2 m0", "scroll 0,0 p4 m0"}},
        {"held, then released before the right-click delay: a left click",
         nullptr,
         {at(100, 100), after(0.3), after(0.44), upAt(100, 100)},
         {"moved 100,100", "down 100,100 c1", "up 100,100 c1"}},
        {"held longer: a right click at the press point, nothing at release",
         nullptr,
         {at(100, 100), after(0.3), after(0.45), at(104, 103), upAt(104, 103), after(1)},
         {"moved 100,100", "rdown 100,100 c1", "rup 100,100 c1"}},
        {"held, then moved: a drag even on scrollable content",
         nullptr,
         {at(100, 100), after(0.3), at(100, 105), at(100, 125), upAt(100, 125)},
         {"moved 100,100", "down 100,100 c1", "dragged 100,125 c1", "up 100,125 c1"}},
        {"a drag never turns into a right click",
         "AXToolbar",
         {at(100, 100), at(100, 120), after(2), upAt(100, 120)},
         {"moved 100,100", "down 100,100 c1", "dragged 100,120 c1", "up 100,120 c1"}},
        {"a scroll never turns into a right click",
         nullptr,
         {at(100, 100), at(100, 120), after(2), upAt(100, 120)},
         {"moved 100,100", "scroll 20,0 p1 m0", "scroll 0,0 p4 m0"}},
        {"lifting when idle does nothing", nullptr, {upAt(100, 100), after(1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPointer();
        if (c.underTheFinger) coverDisplayWith(c.underTheFinger);
        sim.events->clearPosted();
        play(c.script);
        EXPECT_THAT(posted(), ElementsAreArray(c.events));
        pointer.reset();
        sim.hid->unplug(device);
        sim.accessibility->clearHitRegions();
        advance(10);  // past any double-click interval
    }
}

TEST_F(AbsolutePointerGesturesTest, WithScrollingOffAMovingPressDragsOnScrollableContent) {
    owner->isScrollEnabled = false;
    startPointer();
    play({at(100, 100), at(100, 120), upAt(100, 120)});
    EXPECT_THAT(posted(), ElementsAre("moved 100,100", "down 100,100 c1", "dragged 100,120 c1",
                                      "up 100,120 c1"));
}

TEST_F(AbsolutePointerGesturesTest, QuickNearbyTapsCountUpToThreeClicks) {
    startPointer();
    play({at(100, 100), upAt(100, 100), after(0.3), at(105, 100), upAt(105, 100), after(0.3),
          at(100, 104), upAt(100, 104), after(0.3), at(103, 103), upAt(103, 103), after(0.5),
          at(103, 103), upAt(103, 103)});
    EXPECT_THAT(clickStatesOfDowns(), ElementsAre(1, 2, 3, 3, 1));
}

TEST_F(AbsolutePointerGesturesTest, ATapTwentyPointsAwayStartsCountingAgain) {
    startPointer();
    play({at(100, 100), upAt(100, 100), after(0.1), at(119, 100), upAt(119, 100), after(0.1),
          at(139, 100), upAt(139, 100)});
    EXPECT_THAT(clickStatesOfDowns(), ElementsAre(1, 2, 1));
}

// A drag's button down counts like a tap's: a tap and then a quick drag is a double-click drag.
TEST_F(AbsolutePointerGesturesTest, ADragRightAfterATapCarriesTheDoubleClick) {
    startPointer();
    coverDisplayWith("AXToolbar");
    play({at(100, 100), upAt(100, 100), after(0.2), at(102, 100), at(102, 130), upAt(102, 130)});
    EXPECT_THAT(postedSince(3), ElementsAre("moved 102,100", "down 102,100 c2",
                                            "dragged 102,130 c2", "up 102,130 c2"));
}

TEST_F(AbsolutePointerGesturesTest, TheHoldLastsAtLeastAQuarterSecond) {
    struct Case {
        double ownersHoldDuration;
        double rightClickAfter;  // the hold, then 0.45 s
    };
    const Case cases[] = {{0.1, 0.70}, {0.25, 0.70}, {0.5, 0.95}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownersHoldDuration);
        owner->holdDuration = c.ownersHoldDuration;
        startPointer();
        sim.events->clearPosted();
        const double pressed = sim.runLoop->now();
        play({at(100, 100), after(3)});
        ASSERT_EQ(sim.events->posted().size(), 3u);
        EXPECT_NEAR(sim.events->posted()[1].time - pressed, c.rightClickAfter, 1e-9);
        play({upAt(100, 100)});
        pointer.reset();
        sim.hid->unplug(device);
    }
}

TEST_F(AbsolutePointerGesturesTest, ReportsWhileNothingIsTranslatedLeaveTheGestureAsItWas) {
    startPointer();
    coverDisplayWith("AXToolbar");
    play({at(100, 100), at(100, 120)});
    owner->isTranslationEnabled = false;
    play({at(100, 300), upAt(100, 300)});
    EXPECT_THAT(postedSince(3), IsEmpty());
    owner->isTranslationEnabled = true;
    play({at(100, 140), upAt(100, 140)});
    // Still the same drag: it moves on from the last point handled and is released.
    EXPECT_THAT(postedSince(3), ElementsAre("dragged 100,140 c1", "up 100,140 c1"));
}

TEST_F(AbsolutePointerGesturesTest, ReportsForALocationWithoutDisplayAreIgnored) {
    owner->screenForLocation = [](int64_t) { return nullptr; };
    startPointer();
    play({at(100, 100), upAt(100, 100), after(1)});
    EXPECT_THAT(posted(), IsEmpty());
    EXPECT_FALSE(sim.cursor->isHidden());
}

// The 3M pointer collection with X and Y split into two items, X given the range 0..0.
std::vector<uint8_t> mouseInterfaceWithEmptyXRange() {
    std::vector<uint8_t> bytes = threeMMouseInterface();
    const std::vector<uint8_t> axes = {0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xff, 0x7f, 0x35,
                                       0x00, 0x46, 0x00, 0x00, 0x95, 0x02, 0x75, 0x10, 0x81, 0x02};
    const std::vector<uint8_t> split = {0x09, 0x30, 0x15, 0x00, 0x25, 0x00, 0x95, 0x01,
                                        0x75, 0x10, 0x81, 0x02, 0x09, 0x31, 0x26, 0xff,
                                        0x7f, 0x95, 0x01, 0x75, 0x10, 0x81, 0x02};
    auto found = std::search(bytes.begin(), bytes.end(), axes.begin(), axes.end());
    EXPECT_NE(found, bytes.end());
    found = bytes.erase(found, found + static_cast<std::ptrdiff_t>(axes.size()));
    bytes.insert(found, split.begin(), split.end());
    return bytes;
}

TEST_F(AbsolutePointerGesturesTest, AnEmptyLogicalRangeIsIgnored) {
    device = plugMouse(mouseInterfaceWithEmptyXRange());
    ASSERT_EQ(device->open(platform::kIOHIDOptionsTypeSeizeDevice), platform::kIOReturnSuccess);
    pointer = std::make_shared<AbsolutePointer>(device, kMouseLocation, owner);
    pointer->start();
    EXPECT_THAT(lines,
                ElementsAre("2026-12-18T12:47:00Z muisdeel elementen: x=0 y=32767 knop=true\n"));
    play({at(100, 100), upAt(100, 100), after(1)});
    EXPECT_THAT(posted(), IsEmpty());
    EXPECT_EQ(screenQuestions, 0);
}

TEST_F(AbsolutePointerGesturesTest, TheTouchedPointFollowsTheDisplaysRotation) {
    constexpr int R = kMouseRange;
    struct Case {
        double displayRotation;
        double extraRotation;
        platform::Point expected;  // for the report at (6553, 22937), about (0.2, 0.7)
    };
    const Case cases[] = {
        {0, 0, {6553, 22937}},       {90, 0, {R - 22937, 6553}},  {180, 0, {R - 6553, R - 22937}},
        {270, 0, {22937, R - 6553}}, {0, -90, {22937, R - 6553}}, {90, 270, {6553, 22937}},
        {0, 450, {R - 22937, 6553}}, {45, 0, {6553, 22937}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displayRotation << " + " << c.extraRotation);
        screen->rotation = c.displayRotation;
        owner->extraRotationForLocation = [&c](int64_t location) {
            return location == kMouseLocation ? c.extraRotation : 0.0;
        };
        startPointer();
        sim.events->clearPosted();
        play({at(6553, 22937)});
        ASSERT_FALSE(sim.events->posted().empty());
        EXPECT_EQ(sim.events->posted()[0].event.location, c.expected);
        pointer.reset();
        sim.hid->unplug(device);
    }
}

// A second display above the primary one, its left edge at x = 0; and a 16:10 panel that shows a
// 16:9 mode, with bars above and below the content.
TEST_F(AbsolutePointerGesturesTest, TheTouchedPointLandsOnTheDisplaysContentInGlobalSpace) {
    struct Case {
        const char* name;
        platform::Rect frame;
        platform::Size native;
        int x, y;
        platform::Point expected;
    };
    const Case cases[] = {
        {"above, top left", {{0, 1024}, {1280, 1024}}, {1280, 1024}, 0, 0, {0, -1024}},
        {"above, bottom right",
         {{0, 1024}, {1280, 1024}},
         {1280, 1024},
         kMouseRange,
         kMouseRange,
         {1280, 0}},
        {"bar above the content", {{0, 0}, {1920, 1080}}, {1920, 1200}, 0, 1200, {0, 0}},
        {"bar below the content",
         {{0, 0}, {1920, 1080}},
         {1920, 1200},
         kMouseRange,
         32000,
         {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->frame = c.frame;
        screen->nativeResolution = c.native;
        startPointer();
        sim.events->clearPosted();
        play({at(c.x, c.y)});
        ASSERT_FALSE(sim.events->posted().empty());
        EXPECT_EQ(sim.events->posted()[0].event.location, c.expected);
        pointer.reset();
        sim.hid->unplug(device);
    }
}

TEST_F(AbsolutePointerGesturesTest, EachTransitionIsTracedOnceAskedFor) {
    std::vector<std::string> trace;
    AbsolutePointer::setTransitionTrace(
        [&trace](const std::string& line) { trace.push_back(line); });
    startPointer();
    play({at(100, 100), upAt(100, 100), at(200, 100), after(0.3), after(0.45), upAt(200, 100)});
    EXPECT_THAT(trace,
                ElementsAre("muisdeel 337641472: idle -> pending (contact) bij {100, 100}",
                            "muisdeel 337641472: pending -> idle (getikt) bij {100, 100}",
                            "muisdeel 337641472: idle -> pending (contact) bij {200, 100}",
                            "muisdeel 337641472: pending -> holding (vastgehouden) bij {200, 100}",
                            "muisdeel 337641472: holding -> done (rechtsklik) bij {200, 100}",
                            "muisdeel 337641472: done -> idle (losgelaten) bij {200, 100}"));
    AbsolutePointer::setTransitionTrace({});
    play({at(100, 100), upAt(100, 100)});
    EXPECT_EQ(trace.size(), 6u);
}

}  // namespace
}  // namespace mivu::test
