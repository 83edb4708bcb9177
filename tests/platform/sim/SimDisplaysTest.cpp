/*
 * Checks the simulated display facility in three areas: converting a top-left placement to a
 * bottom-left screen frame, answering queries by display id, and telling observers about
 * configuration changes. Tests build SimDisplay records with the static display helper, adjust
 * single fields and pass the list to setDisplays; the query methods then answer from that list.
 * Observers run from the SimRunLoop and not inside setDisplays, so a test has to turn the loop
 * before it can see a call.
 */
#include "platform/sim/SimDisplays.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/SimRunLoop.h"

namespace mivu::platform::sim {
namespace {

using ::testing::ElementsAre;

using NamesByLocale = std::map<std::string, std::string>;

// One placement: topLeft is measured with y growing downwards from the primary display's top edge,
// expectedFrame with y growing upwards from its bottom edge. The primary's height links the two.
struct FrameCase {
    std::string name;
    Point topLeft;
    Size points;
    double primaryHeight;
    Rect expectedFrame;
    friend void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }
};

class SimDisplayFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SimDisplayFrameTest, PlacesTheScreenInTheBottomLeftConvention) {
    const FrameCase& c = GetParam();
    // The frame's y is primaryHeight - (topLeft.y + height), while x stays as it is. For
    // RightTopAligned that is 1080 - (0 + 1024) = 56.
    SimDisplay display = SimDisplayFacility::display(7, c.topLeft, c.points, c.primaryHeight);
    ASSERT_TRUE(display.screenFrame.has_value());
    EXPECT_EQ(*display.screenFrame, c.expectedFrame);
}

TEST_P(SimDisplayFrameTest, TopEdgeComesBackThroughTheScreenModelsFrameFormula) {
    // The screen model's frame origin y is (screen y + height) - primary height, the negated top
    // edge in absolute coordinates.
    const FrameCase& c = GetParam();
    // The optional is dereferenced without a check here; the helper fills in screenFrame for these
    // same cases, as the test above asserts.
    Rect frame = *SimDisplayFacility::display(7, c.topLeft, c.points, c.primaryHeight).screenFrame;
    // For AbovePrimary this is 1080 + 1024 - 1080 = 1024, the negated top edge of -1024. Exact
    // comparison works because the coordinates are whole or half numbers, which doubles hold
    // without rounding.
    EXPECT_EQ(frame.origin.y + frame.size.height - c.primaryHeight, -c.topLeft.y);
    EXPECT_EQ(frame.origin.x, c.topLeft.x);
}

// The cases cover both signs of y in each convention. FractionalRetina gives 900 - (-200.5 + 982)
// = 118.5, which would expose a conversion that rounds to whole points.
INSTANTIATE_TEST_SUITE_P(
    Placements, SimDisplayFrameTest,
    ::testing::Values(
        FrameCase{"Primary", {0, 0}, {1920, 1080}, 1080, {{0, 0}, {1920, 1080}}},
        FrameCase{"AbovePrimary", {0, -1024}, {1280, 1024}, 1080, {{0, 1080}, {1280, 1024}}},
        FrameCase{"BelowPrimary", {0, 1080}, {1280, 1024}, 1080, {{0, -1024}, {1280, 1024}}},
        FrameCase{"RightTopAligned", {1920, 0}, {1280, 1024}, 1080, {{1920, 56}, {1280, 1024}}},
        FrameCase{"LeftBottomAligned", {-1280, 56}, {1280, 1024}, 1080, {{-1280, 0}, {1280, 1024}}},
        FrameCase{
            "FractionalRetina", {1440, -200.5}, {1512, 982}, 900, {{1440, 118.5}, {1512, 982}}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(SimDisplayFacilityTest, DisplayHelperDefaultsModesToThePointSizeAndLeavesTheRestUnset) {
    SimDisplay display = SimDisplayFacility::display(3, {0, 0}, {1280, 800}, 800);
    EXPECT_EQ(display.id, 3u);
    // With no modes given, the point size doubles as the one mode, so a display from the helper
    // has pixel and point sizes that agree at scale 1.
    EXPECT_THAT(display.modePixelSizes, ElementsAre(Size{1280, 800}));
    EXPECT_EQ(display.currentModePixelSize, (Size{1280, 800}));
    EXPECT_EQ(display.physicalSize, (Size{0, 0}));
    EXPECT_EQ(display.uuid, std::nullopt);
    // 0 stands for "mirrors nothing", so 0 cannot serve as the id of a display that is mirrored.
    EXPECT_EQ(display.mirrors, 0u);
    EXPECT_EQ(display.rotation, 0);
    EXPECT_EQ(display.backingScaleFactor, 1);
}

// Two displays that differ in every field, and an id that is neither.
class SimDisplayFacilityAnswersTest : public ::testing::Test {
  protected:
    // The helper supplies the frames, and the fields set afterwards override its defaults. The
    // primary has a 3840x2160 mode behind 1920x1080 points, matching its scale factor of 2.
    void SetUp() override {
        SimDisplay primary = SimDisplayFacility::display(69734208, {0, 0}, {1920, 1080}, 1080);
        primary.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
        primary.physicalSize = {527, 296};
        primary.modePixelSizes = {{3840, 2160}, {1920, 1080}};
        primary.currentModePixelSize = Size{3840, 2160};
        primary.screenName = "DELL U2720Q";
        primary.backingScaleFactor = 2;
        primary.productName = DisplayProductName{"DELL U2720Q"};

        // Keeps the helper's missing uuid and screen name and its scale of 1, so the tests can
        // tell an unset field of a known display from a set one.
        SimDisplay touch = SimDisplayFacility::display(2, {0, -1024}, {1280, 1024}, 1080);
        touch.rotation = 90;
        touch.physicalSize = {338, 270};
        touch.productName = DisplayProductName{NamesByLocale{{"de_DE", "Berührung"}}};

        // Built without the helper, so screenFrame stays unset and screens() has to leave this
        // display out.
        SimDisplay mirror;  // mirrors the touch display and has no screen of its own
        mirror.id = 5;
        mirror.mirrors = 2;

        displays.setDisplays({primary, touch, mirror});
    }

    std::shared_ptr<SimRunLoop> loop = std::make_shared<SimRunLoop>();
    // Needs loop to be constructed first, so the order of these two members matters.
    SimDisplayFacility displays{loop};
    static constexpr DisplayID kUnknown = 99;
};

TEST_F(SimDisplayFacilityAnswersTest, ListsOnlineDisplaysInConfigurationOrder) {
    // The ids are not in ascending order, so a facility that sorted them would fail here.
    EXPECT_THAT(displays.onlineDisplays(), ElementsAre(69734208u, 2u, 5u));
}

TEST_F(SimDisplayFacilityAnswersTest, AnswersPerDisplayFromItsRecord) {
    EXPECT_EQ(displays.uuidText(69734208), "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    EXPECT_EQ(displays.uuidText(2), std::nullopt);
    EXPECT_EQ(displays.rotation(2), 90);
    EXPECT_EQ(displays.rotation(69734208), 0);
    EXPECT_EQ(displays.physicalSize(2), (Size{338, 270}));
    EXPECT_THAT(displays.modePixelSizes(69734208), ElementsAre(Size{3840, 2160}, Size{1920, 1080}));
    EXPECT_EQ(displays.currentModePixelSize(69734208), (Size{3840, 2160}));
    EXPECT_EQ(displays.mirrorsDisplay(5), 2u);
    EXPECT_EQ(displays.mirrorsDisplay(2), 0u);
}

// An id that is not in the configuration gives the same neutral answers as a display with unset
// fields: no value, an empty list or zero. A caller cannot tell the two apart from these answers
// and has to look in onlineDisplays().
TEST_F(SimDisplayFacilityAnswersTest, AnswersEmptyForAnUnknownDisplay) {
    EXPECT_EQ(displays.uuidText(kUnknown), std::nullopt);
    EXPECT_EQ(displays.rotation(kUnknown), 0);
    EXPECT_EQ(displays.physicalSize(kUnknown), (Size{0, 0}));
    EXPECT_TRUE(displays.modePixelSizes(kUnknown).empty());
    EXPECT_EQ(displays.currentModePixelSize(kUnknown), std::nullopt);
    EXPECT_EQ(displays.mirrorsDisplay(kUnknown), 0u);
    EXPECT_EQ(displays.displayProductName(kUnknown), std::nullopt);
}

TEST_F(SimDisplayFacilityAnswersTest, ListsScreensOfDisplaysThatHaveOneInDisplayOrder) {
    std::vector<WindowSystemScreen> screens = displays.screens();
    // Three displays are online but the mirror has no frame, which leaves two screens. The
    // assertion has to stop the test on a wrong size because the indexing below is unchecked.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].displayNumber, 69734208u);
    EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(screens[0].localizedName, "DELL U2720Q");
    EXPECT_EQ(screens[0].backingScaleFactor, 2);
    EXPECT_EQ(screens[1].displayNumber, 2u);
    // The top-left y of -1024 becomes 1080 - (-1024 + 1024) = 1080, just above the primary.
    EXPECT_EQ(screens[1].frame, (Rect{{0, 1080}, {1280, 1024}}));
    EXPECT_EQ(screens[1].localizedName, std::nullopt);
    EXPECT_EQ(screens[1].backingScaleFactor, 1);
}

TEST_F(SimDisplayFacilityAnswersTest, ProductNamesComeFromTheDisplayInformationWhileItExists) {
    ASSERT_TRUE(displays.hasDisplayInformation());
    EXPECT_EQ(displays.displayProductName(69734208), DisplayProductName{"DELL U2720Q"});
    const DisplayProductName perLocale = NamesByLocale{{"de_DE", "Berührung"}};
    // The name map comes back whole; no entry is picked for the current locale.
    EXPECT_EQ(displays.displayProductName(2), perLocale);
    EXPECT_EQ(displays.displayProductName(5), std::nullopt);

    // Turning the information off hides the names without removing the displays, so known ids now
    // answer like unknown ones.
    displays.setHasDisplayInformation(false);
    EXPECT_FALSE(displays.hasDisplayInformation());
    EXPECT_EQ(displays.displayProductName(69734208), std::nullopt);
    EXPECT_EQ(displays.displayProductName(2), std::nullopt);
}

TEST_F(SimDisplayFacilityAnswersTest, SetDisplaysReplacesTheWholeConfiguration) {
    displays.setDisplays({SimDisplayFacility::display(11, {0, 0}, {800, 600}, 600)});
    EXPECT_THAT(displays.onlineDisplays(), ElementsAre(11u));
    // Display 2 had a physical size before, so the zero shows that nothing of the old record is
    // kept.
    EXPECT_EQ(displays.physicalSize(2), (Size{0, 0}));
    EXPECT_EQ(displays.uuidText(69734208), std::nullopt);
    ASSERT_EQ(displays.screens().size(), 1u);
    EXPECT_EQ(displays.screens()[0].displayNumber, 11u);
}

TEST(SimDisplayFacilityTest, LocaleIdentifierDefaultsToEnglishUSAndCanBeSet) {
    SimDisplayFacility displays(std::make_shared<SimRunLoop>());
    EXPECT_EQ(displays.currentLocaleIdentifier(), "en_US");
    displays.setLocaleIdentifier("fr_CH");
    EXPECT_EQ(displays.currentLocaleIdentifier(), "fr_CH");
}

class SimDisplayObserverTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimRunLoop> loop = std::make_shared<SimRunLoop>();
    SimDisplayFacility displays{loop};
    std::vector<std::string> calls;

    // Registers an observer that logs its name and the number of displays it finds when called.
    // Because the count is read at call time, the log shows which configuration was in force on
    // delivery, not which change caused the call.
    Cancellable observe(std::string name) {
        return displays.observeScreenParameters([this, name] {
            calls.push_back(name + " sees " + std::to_string(displays.onlineDisplays().size()));
        });
    }
    // Makes displays with ids 1 to count, all at the same place and of the same size, as the
    // observers look at nothing but the number.
    static std::vector<SimDisplay> some(size_t count) {
        std::vector<SimDisplay> list;
        for (size_t i = 0; i < count; ++i) {
            list.push_back(SimDisplayFacility::display(DisplayID(i + 1), {}, {100, 100}, 100));
        }
        return list;
    }
};

TEST_F(SimDisplayObserverTest, ObserversAreToldOnTheNextTurnAfterEachChange) {
    Cancellable a = observe("a");
    Cancellable b = observe("b");
    displays.setDisplays(some(2));
    // No call may happen inside setDisplays, or observers would run in the middle of the caller's
    // own work.
    EXPECT_TRUE(calls.empty());
    loop->runPending();
    EXPECT_THAT(calls, ElementsAre("a sees 2", "b sees 2"));
    // A second turn without a new change must stay silent: a change is delivered once.
    loop->runPending();
    EXPECT_EQ(calls.size(), 2u);

    displays.setDisplays(some(1));
    // Advancing by zero also runs the pending turn, so delivery needs a turn of the loop but no
    // passage of time.
    loop->advance(0);
    EXPECT_THAT(calls, ElementsAre("a sees 2", "b sees 2", "a sees 1", "b sees 1"));
    EXPECT_TRUE(a.isActive());
}

// Changes are not merged: each one queues its own call. Both calls run after the second change, so
// both find 3 displays and neither sees the 1 in between.
TEST_F(SimDisplayObserverTest, TwoChangesBeforeATurnGiveTwoCallsThatSeeTheLatest) {
    Cancellable a = observe("a");
    displays.setDisplays(some(1));
    displays.setDisplays(some(3));
    loop->runPending();
    EXPECT_THAT(calls, ElementsAre("a sees 3", "a sees 3"));
}

TEST_F(SimDisplayObserverTest, CancelledObserversAreNotCalled) {
    Cancellable a = observe("a");
    Cancellable b = observe("b");
    // The other observer's registration must survive this, which the single "a" entry below
    // confirms.
    b.cancel();
    displays.setDisplays(some(1));
    loop->runPending();
    EXPECT_THAT(calls, ElementsAre("a sees 1"));
    EXPECT_FALSE(b.isActive());
}

TEST_F(SimDisplayObserverTest, CancellingBeforeTheTurnSilencesAPendingCall) {
    Cancellable a = observe("a");
    displays.setDisplays(some(1));
    // The call is already queued at this point, so cancellation has to take effect when the call
    // is due and not just when a change is announced.
    a.cancel();
    loop->runPending();
    EXPECT_TRUE(calls.empty());
}

// Who is told is settled when the change happens, not when the loop turns; otherwise the late
// observer would be called here.
TEST_F(SimDisplayObserverTest, AnObserverAddedAfterAChangeIsNotToldOfIt) {
    displays.setDisplays(some(1));
    Cancellable late = observe("late");
    loop->runPending();
    EXPECT_TRUE(calls.empty());
}

TEST_F(SimDisplayObserverTest, ObserversAreNotCalledWithoutAChange) {
    Cancellable a = observe("a");
    loop->advance(10);
    // Display information and locale are not part of the screen parameters, so setting them tells
    // nobody.
    displays.setHasDisplayInformation(false);
    displays.setLocaleIdentifier("de_DE");
    loop->advance(10);
    EXPECT_TRUE(calls.empty());
}

TEST(SimDisplayFacilityTest, PendingCallsOutliveTheFacility) {
    auto loop = std::make_shared<SimRunLoop>();
    // Lives outside the inner block because the callback still writes to it after the facility has
    // been destroyed.
    int called = 0;
    {
        SimDisplayFacility displays(loop);
        // The returned Cancellable is dropped at once and the callback still runs, so letting go
        // of the handle does not cancel the observer.
        displays.observeScreenParameters([&called] { ++called; });
        // An empty list counts as a change too and queues the one call expected below.
        displays.setDisplays({});
    }
    loop->runPending();
    EXPECT_EQ(called, 1);
}

}  // namespace
}  // namespace mivu::platform::sim
