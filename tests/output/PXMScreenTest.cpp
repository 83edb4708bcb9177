/*
 * Checks how screen objects are built from the simulated displays and how they compute with their
 * geometry. The first group of tests describes displays to the facility, lets PXMScreen read them
 * back, and compares frames, names, sizes and descriptions, with stress on the fallbacks for
 * missing data. The clamping, glass and density tests fill in a bare PXMScreen by hand, since
 * those calculations use its own fields and need no installed platform. Displays must be set
 * before a screen is built, because a screen is a snapshot of what the facility reports then.
 */
#include "output/PXMScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "OutputFixture.h"

namespace mivu::test {
namespace {

using platform::DisplayProductName;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::sim::SimDisplay;
using platform::sim::SimDisplayFacility;
using ::testing::AnyOf;
using ::testing::ElementsAre;

// Height against which the simulated displays are placed; it must match the height of the primary
// display below.
constexpr double kPrimaryHeight = 1080;
// Pixels per millimetre at 96 dpi, with 25.4 mm to the inch: about 3.78.
constexpr double kNominal = 96 / 25.4;

// Returned by value, so a test can alter its copy before handing it to the facility.
SimDisplay primary(platform::DisplayID id = 1) {
    return SimDisplayFacility::display(id, {0, 0}, {1920, 1080}, kPrimaryHeight);
}

// For results that pass through divisions, where exact equality would fail on rounding.
void expectNear(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
}

class PXMScreenTest : public OutputTest {
  protected:
    // The screen of `id` as the screen list builds it.
    PXMScreen screen(platform::DisplayID id) const {
        // Searches the complete list and does not build a single screen, so the frame has been
        // worked out against the first window-system screen.
        for (const auto& each : PXMScreen::allScreens()) {
            if (each->id == id) return *each;
        }
        // Records the failure without leaving the test, since GoogleTest's fatal assertions cannot
        // be used in a function that returns a value. The caller goes on with a default screen.
        ADD_FAILURE() << "no screen " << id;
        return {};
    }
};

// ---- Frames in the global display space

struct Placement {
    const char* name;
    Point topLeft;  // absolute coordinates of the second display
    // Its y is the absolute top edge with the sign changed, because absolute coordinates grow
    // downwards and frames grow upwards.
    Rect expectedFrame;
    Point expectedTopLeft;      // relative (0, 0) converted
    Point expectedBottomRight;  // relative (1, 1) converted
    friend void PrintTo(const Placement& c, std::ostream* out) { *out << c.name; }
};

class FrameTest : public PXMScreenTest, public ::testing::WithParamInterface<Placement> {};

// The frame's y depends on the top edge and not on the display's height. A top at 300 gives a
// frame y of -300, and a top level with the primary's gives 0 although the heights differ.
// Converting back undoes the sign: for the display at {-1280, 300}, the relative point {1, 1}
// becomes {-1280 + 1280, 300 + 1024} = {0, 1324}.
TEST_P(FrameTest, SecondDisplayFrameAndConversionsFollowItsPlace) {
    const Placement& placement = GetParam();
    displays->setDisplays({primary(1), SimDisplayFacility::display(2, placement.topLeft,
                                                                   {1280, 1024}, kPrimaryHeight)});
    auto second = screen(2);
    EXPECT_EQ(second.frame, placement.expectedFrame);
    EXPECT_EQ(second.convertPointRelativeToAbsolute({0, 0}), placement.expectedTopLeft);
    EXPECT_EQ(second.convertPointRelativeToAbsolute({1, 1}), placement.expectedBottomRight);
    // A second display must not shift the primary one, which stays at the origin in every
    // placement.
    EXPECT_EQ(screen(1).frame, (Rect{{0, 0}, {1920, 1080}}));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, FrameTest,
    ::testing::Values(
        Placement{"Above", {0, -1024}, {{0, 1024}, {1280, 1024}}, {0, -1024}, {1280, 0}},
        Placement{"Below", {0, 1080}, {{0, -1080}, {1280, 1024}}, {0, 1080}, {1280, 2104}},
        Placement{"RightTopAligned", {1920, 0}, {{1920, 0}, {1280, 1024}}, {1920, 0}, {3200, 1024}},
        Placement{
            "LeftLower", {-1280, 300}, {{-1280, -300}, {1280, 1024}}, {-1280, 300}, {0, 1324}}),
    CaseName());

TEST_F(PXMScreenTest, PrimaryDisplayConvertsRelativePointsOntoItsOwnArea) {
    displays->setDisplays({primary()});
    auto main = screen(1);
    // 0.25 × 1920 = 480 and 0.5 × 1080 = 540.
    EXPECT_EQ(main.convertPointRelativeToAbsolute({0.25, 0.5}), (Point{480, 540}));
}

TEST_F(PXMScreenTest, LogicalResolutionIsTheFrameTimesTheBackingScale) {
    auto display = SimDisplayFacility::display(1, {0, 0}, {1440, 900}, 900);
    display.backingScaleFactor = 2;
    displays->setDisplays({display});
    auto retina = screen(1);
    EXPECT_EQ(retina.logicalResolution, (Size{2880, 1800}));
    // The frame stays in points; the scale of 2 goes into the logical resolution alone.
    EXPECT_EQ(retina.frame, (Rect{{0, 0}, {1440, 900}}));
}

TEST_F(PXMScreenTest, ReadsIdentityRotationAndPhysicalSizeFromTheSystem) {
    auto display = primary(69733382);
    display.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    display.rotation = 270;
    display.physicalSize = {527, 296};
    displays->setDisplays({display});
    auto built = screen(69733382);
    EXPECT_EQ(built.id, 69733382u);
    EXPECT_EQ(built.uuid, "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    EXPECT_EQ(built.rotation, 270);
    EXPECT_EQ(built.nativePhysicalSize, (Size{527, 296}));
}

TEST_F(PXMScreenTest, MissingUuidStaysAbsent) {
    displays->setDisplays({primary()});
    // An absent identifier stays distinct from an empty one; the description prints it as (null).
    EXPECT_EQ(screen(1).uuid, std::nullopt);
}

TEST_F(PXMScreenTest, MirroredDisplayWithoutScreenTakesTheMirroredDisplaysScreen) {
    auto mirror = primary(2);
    // Keeps the display online but takes away its window-system screen, so the lookup has to
    // follow the mirror link.
    mirror.screenFrame.reset();
    mirror.mirrors = 1;
    auto main = primary(1);
    main.screenName = "Built-in";
    main.backingScaleFactor = 2;
    displays->setDisplays({main, mirror});

    // The screen keeps its own id, 2, by which it is found here, while frame, scale and name come
    // from display 1. The logical size is therefore 1920 × 2 by 1080 × 2.
    auto mirrored = screen(2);
    EXPECT_EQ(mirrored.frame, (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(mirrored.logicalResolution, (Size{3840, 2160}));
    EXPECT_EQ(mirrored.name, "Built-in");
    ASSERT_TRUE(mirrored.systemScreen());
    EXPECT_EQ(mirrored.systemScreen()->displayNumber, 1u);
}

TEST_F(PXMScreenTest, DisplayWithoutAnyScreenKeepsZeroFrameAndConvertsToItsOrigin) {
    auto orphan = primary(3);
    orphan.screenFrame.reset();
    // The mirror link leads nowhere, so there is no screen to borrow.
    orphan.mirrors = 9;  // a display that is not there
    displays->setDisplays({primary(1), orphan});

    auto lonely = screen(3);
    EXPECT_FALSE(lonely.systemScreen());
    EXPECT_EQ(lonely.frame, Rect{});
    EXPECT_EQ(lonely.logicalResolution, Size{});
    // A zero size multiplies every relative coordinate away, leaving the frame's origin.
    EXPECT_EQ(lonely.convertPointRelativeToAbsolute({0.7, 0.2}), (Point{0, 0}));
    // An inset of 20 points cannot be turned into a fraction of a zero width or height, so the
    // point comes back untouched, even outside 0 to 1.
    EXPECT_EQ(lonely.clampRelativePoint({-0.2, 1.3}, 20), (Point{-0.2, 1.3}));
}

// Identifiers 4 and 7 differ from the list positions, so a lookup by index would not pass.
TEST_F(PXMScreenTest, SystemScreenForDisplayIdFindsTheScreenByNumber) {
    displays->setDisplays(
        {primary(4), SimDisplayFacility::display(7, {1920, 0}, {800, 600}, kPrimaryHeight)});
    auto found = PXMScreen::systemScreenForDisplayID(7);
    // Stops the test here, as the next line dereferences the result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame.size, (Size{800, 600}));
    EXPECT_FALSE(PXMScreen::systemScreenForDisplayID(5));
}

// ---- All screens

TEST_F(PXMScreenTest, AllScreensListsEveryOnlineDisplayInOrderAgainstTheFirstScreen) {
    // The first online display has no screen of its own: the first window-system screen is
    // display 1's, and every frame is flipped against its height.
    auto sleeping = primary(5);
    sleeping.screenFrame.reset();
    displays->setDisplays(
        {sleeping, primary(1),
         SimDisplayFacility::display(2, {0, -1024}, {1280, 1024}, kPrimaryHeight)});

    auto screens = PXMScreen::allScreens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0]->id, 5u);
    // A display without a screen stays in the list, with an empty frame, so positions still match
    // the online order.
    EXPECT_EQ(screens[0]->frame, Rect{});
    EXPECT_EQ(screens[1]->frame, (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(screens[2]->frame, (Rect{{0, 1024}, {1280, 1024}}));
}

// With no window-system screen there is no height to flip against; the display is still listed.
TEST_F(PXMScreenTest, AllScreensWithoutWindowSystemScreensGivesZeroFrames) {
    auto headless = primary(1);
    headless.screenFrame.reset();
    displays->setDisplays({headless});
    auto screens = PXMScreen::allScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->frame, Rect{});
}

TEST_F(PXMScreenTest, AllScreensIsEmptyWithoutDisplays) {
    // SetUp installs a facility without displays, so nothing has to be cleared first.
    EXPECT_TRUE(PXMScreen::allScreens().empty());
}

// ---- Native size

struct ModeCase {
    const char* name;
    std::vector<Size> modes;
    // Used when no listed mode has a non-zero area.
    std::optional<Size> current;
    Size expected;
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class LargestModeTest : public PXMScreenTest, public ::testing::WithParamInterface<ModeCase> {};

// A later mode must be strictly larger to win: 2560 × 1440 and 1440 × 2560 both cover 3,686,400
// pixels, so the first stays. A 0 × 0 mode cannot win at all, and the current mode is taken
// instead. With neither, the size is zero. The built screen's native resolution must agree with
// the direct query.
TEST_P(LargestModeTest, PicksTheLargestAreaWithTheFirstOfEqualOnes) {
    auto display = primary(1);
    display.modePixelSizes = GetParam().modes;
    display.currentModePixelSize = GetParam().current;
    displays->setDisplays({display});
    EXPECT_EQ(PXMScreen::largestModePixelSizeForDisplayID(1), GetParam().expected);
    EXPECT_EQ(screen(1).nativeResolution, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LargestModeTest,
    ::testing::Values(
        ModeCase{"LargestWins",
                 {{1280, 720}, {3840, 2160}, {1920, 1080}},
                 Size{1280, 720},
                 {3840, 2160}},
        ModeCase{"EqualAreaKeepsTheFirst",
                 {{1920, 1080}, {2560, 1440}, {1440, 2560}},
                 std::nullopt,
                 {2560, 1440}},
        ModeCase{"NoModesTakesTheCurrentMode", {}, Size{1680, 1050}, {1680, 1050}},
        ModeCase{"OnlyEmptyModesTakesTheCurrentMode", {{0, 0}}, Size{800, 600}, {800, 600}},
        ModeCase{"NothingKnownIsZero", {}, std::nullopt, {0, 0}}),
    CaseName());

// ---- Names

struct NameCase {
    const char* name;
    std::optional<std::string> screenName;
    // Either one text or a table from locale to text.
    std::optional<DisplayProductName> productName;
    bool hasDisplayInformation;
    std::string locale;
    std::string expected;
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class NameTest : public PXMScreenTest, public ::testing::WithParamInterface<NameCase> {};

// The order is the window system's name, then the product name, then "Display" with the number. A
// product table is searched for the current locale and then for en_US, so fr_FR gets "Monitor"
// from a German and English table. An empty table counts as no name.
TEST_P(NameTest, NameFallsBackFromScreenToDisplayDataToNumber) {
    const NameCase& c = GetParam();
    auto display = primary(7);
    display.screenName = c.screenName;
    display.productName = c.productName;
    displays->setDisplays({display});
    // When false, the product name is out of reach even though the display has one.
    displays->setHasDisplayInformation(c.hasDisplayInformation);
    displays->setLocaleIdentifier(c.locale);
    EXPECT_EQ(screen(7).name, c.expected);
}

using Names = std::map<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, NameTest,
    ::testing::Values(
        NameCase{"ScreenName", "DELL U2720Q", DisplayProductName{"DELL U2720Q EDID"}, true, "en_US",
                 "DELL U2720Q"},
        NameCase{"ProductNameText", std::nullopt, DisplayProductName{"LG HDR 4K"}, true, "en_US",
                 "LG HDR 4K"},
        NameCase{"ProductNameForTheLocale", std::nullopt,
                 DisplayProductName{Names{{"de_DE", "Bildschirm"}, {"en_US", "Monitor"}}}, true,
                 "de_DE", "Bildschirm"},
        NameCase{"ProductNameInEnglishForAnotherLocale", std::nullopt,
                 DisplayProductName{Names{{"de_DE", "Bildschirm"}, {"en_US", "Monitor"}}}, true,
                 "fr_FR", "Monitor"},
        NameCase{"EmptyProductNameDictionary", std::nullopt, DisplayProductName{Names{}}, true,
                 "en_US", "Display 7"},
        NameCase{"NoProductName", std::nullopt, std::nullopt, true, "en_US", "Display 7"},
        NameCase{"NoDisplayInformation", std::nullopt, DisplayProductName{"LG HDR 4K"}, false,
                 "en_US", "Display 7"}),
    CaseName());

// With neither the locale nor en_US in the table, some name is better than none. Which one is left
// open, so the test accepts both and callers should not rely on an order.
TEST_F(PXMScreenTest, ProductNameDictionaryWithoutLocaleOrEnglishGivesOneOfItsNames) {
    auto display = primary(7);
    display.screenName.reset();
    display.productName = Names{{"ja_JP", "ディスプレイ"}, {"nl_NL", "Beeldscherm"}};
    displays->setDisplays({display});
    displays->setLocaleIdentifier("fr_FR");
    EXPECT_THAT(PXMScreen::edidNameForDisplayID(7),
                AnyOf(std::optional<std::string>("ディスプレイ"),
                      std::optional<std::string>("Beeldscherm")));
}

// The result of looking for the display information is remembered for each installed facility, a
// failed search included. Turning the information on afterwards therefore changes nothing until
// another facility is installed.
TEST_F(PXMScreenTest, DisplayInformationIsLookedUpOnceForTheInstalledSystem) {
    auto display = primary(3);
    display.productName = DisplayProductName{"LG HDR 4K"};
    displays->setDisplays({display});
    displays->setHasDisplayInformation(false);
    EXPECT_EQ(PXMScreen::edidNameForDisplayID(3), std::nullopt);
    // The facility turning up later does not count: the lookup was made.
    displays->setHasDisplayInformation(true);
    EXPECT_EQ(PXMScreen::edidNameForDisplayID(3), std::nullopt);

    // Another installed system is asked for its own.
    auto other = std::make_shared<SimDisplayFacility>(runLoop);
    other->setDisplays({display});
    // Starts from a copy of the installed services, so the run loop and events stay as they are
    // and just the displays are replaced.
    auto services = platform::services();
    services.displays = other;
    platform::install(services);
    EXPECT_EQ(PXMScreen::edidNameForDisplayID(3), "LG HDR 4K");
}

// ---- Clamping

struct ClampCase {
    const char* name;
    // Given in points, whereas the points to clamp are fractions of the display.
    double inset;
    Point point;
    Point expected;
    friend void PrintTo(const ClampCase& c, std::ostream* out) { *out << c.name; }
};

class ClampTest : public ::testing::TestWithParam<ClampCase> {};

// The inset is divided by the size on each axis: 20 points on 1000 × 800 leave the range 0.02 to
// 0.98 across and 0.025 to 0.975 down. An inset over half an axis would turn the range inside out,
// so that axis goes to 0.5. At 450, x has the limit 0.45, but y would need 0.5625 and is centred.
// An inset of zero or less turns clamping off, so points outside 0 to 1 pass through unchanged.
TEST_P(ClampTest, KeepsPointsTheInsetAwayFromTheEdges) {
    PXMScreen display;
    display.frame = {{0, 0}, {1000, 800}};
    expectNear(display.clampRelativePoint(GetParam().point, GetParam().inset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Insets, ClampTest,
    ::testing::Values(ClampCase{"LeftTopEdge", 20, {0, 0}, {0.02, 0.025}},
                      ClampCase{"RightBottomEdge", 20, {1, 1}, {0.98, 0.975}},
                      ClampCase{"InsideUnchanged", 20, {0.5, 0.3}, {0.5, 0.3}},
                      ClampCase{"OutsideTheDisplay", 20, {-0.4, 1.7}, {0.02, 0.975}},
                      ClampCase{"InsetBeyondHalfGoesToTheCentre", 600, {0.1, 0.9}, {0.5, 0.5}},
                      ClampCase{"InsetBeyondHalfOfOneAxisOnly", 450, {0.1, 0.9}, {0.45, 0.5}},
                      ClampCase{"ZeroInsetUnchanged", 0, {-0.2, 1.3}, {-0.2, 1.3}},
                      ClampCase{"NegativeInsetUnchanged", -5, {-0.2, 1.3}, {-0.2, 1.3}}),
    CaseName());

// ---- Glass to content

struct GlassCase {
    const char* name;
    // Native and content sizes matter through their aspect ratios, so 3840 × 2160 glass showing
    // 1920 × 1080 content needs no correction.
    Size native;
    Size content;
    Point glass;
    Point expected;
    friend void PrintTo(const GlassCase& c, std::ostream* out) { *out << c.name; }
};

class GlassTest : public ::testing::TestWithParam<GlassCase> {};

TEST_P(GlassTest, MapsTheGlassOntoTheCentredContent) {
    PXMScreen display;
    display.nativeResolution = GetParam().native;
    display.frame = {{0, 0}, GetParam().content};
    expectNear(display.convertGlassPointToContentPoint(GetParam().glass), GetParam().expected);
}

// 1920 x 1200 (16:10) showing 1920 x 1080 (16:9): the content takes 0.9 of the glass height.
// 1920 x 1080 showing 1600 x 1200 (4:3): the content takes 0.75 of the glass width.
INSTANTIATE_TEST_SUITE_P(
    Panels, GlassTest,
    ::testing::Values(
        GlassCase{"LetterboxTopEdge", {1920, 1200}, {1920, 1080}, {0.3, 0.05}, {0.3, 0}},
        GlassCase{"LetterboxMiddle", {1920, 1200}, {1920, 1080}, {0.3, 0.5}, {0.3, 0.5}},
        GlassCase{"LetterboxBottomEdge", {1920, 1200}, {1920, 1080}, {0.3, 0.95}, {0.3, 1}},
        GlassCase{"LetterboxInside", {1920, 1200}, {1920, 1080}, {0.3, 0.14}, {0.3, 0.1}},
        GlassCase{"LetterboxTopBar", {1920, 1200}, {1920, 1080}, {0.3, 0.01}, {0.3, 0}},
        GlassCase{"PillarboxLeftEdge", {1920, 1080}, {1600, 1200}, {0.125, 0.4}, {0, 0.4}},
        GlassCase{"PillarboxInside", {1920, 1080}, {1600, 1200}, {0.3125, 0.4}, {0.25, 0.4}},
        GlassCase{"PillarboxRightBar", {1920, 1080}, {1600, 1200}, {0.95, 0.4}, {1, 0.4}},
        GlassCase{"EqualAspectUnchanged", {3840, 2160}, {1920, 1080}, {0.07, 0.93}, {0.07, 0.93}},
        GlassCase{"NoNativeSizeUnchanged", {0, 0}, {1920, 1080}, {0.07, 0.93}, {0.07, 0.93}},
        GlassCase{"NoFrameUnchanged", {1920, 1200}, {0, 0}, {0.07, 0.93}, {0.07, 0.93}}),
    CaseName());

// ---- Physical size

struct DensityCase {
    const char* name;
    Size frame;
    // As reported by the display; zero, negative and NaN values all occur in the cases.
    Size millimetres;
    double expectedPixelsPerMM;
    Size expectedPhysicalSize;
    friend void PrintTo(const DensityCase& c, std::ostream* out) { *out << c.name; }
};

class DensityTest : public ::testing::TestWithParam<DensityCase> {};

// The density needs just a usable width, while the physical size needs both sides. With 527 × 0 mm
// the density is still 1920 / 527, but the size falls back to the nominal one on both axes, 508 ×
// 285.75. NaN makes every ordered comparison false, so a check for "width <= 0" alone would let it
// through.
TEST_P(DensityTest, DisplaysWithoutUsablePhysicalSizeTakeTheNominalDensity) {
    PXMScreen display;
    display.frame = {{0, 0}, GetParam().frame};
    display.nativePhysicalSize = GetParam().millimetres;
    EXPECT_DOUBLE_EQ(display.pixelsPerMM(), GetParam().expectedPixelsPerMM);
    auto size = display.effectivePhysicalSize();
    // Compared with a tolerance, because the nominal size comes from dividing by 96 / 25.4.
    EXPECT_NEAR(size.width, GetParam().expectedPhysicalSize.width, 1e-9);
    EXPECT_NEAR(size.height, GetParam().expectedPhysicalSize.height, 1e-9);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// At 96 dpi, 1920 x 1080 points measure 508 x 285.75 mm.
INSTANTIATE_TEST_SUITE_P(
    Displays, DensityTest,
    ::testing::Values(
        DensityCase{"Reported", {1920, 1080}, {527, 296}, 1920.0 / 527, {527, 296}},
        DensityCase{"ZeroWidth", {1920, 1080}, {0, 0}, kNominal, {508, 285.75}},
        DensityCase{"NegativeWidth", {1920, 1080}, {-1, 296}, kNominal, {508, 285.75}},
        DensityCase{"NaNWidth", {1920, 1080}, {kNaN, 296}, kNominal, {508, 285.75}},
        DensityCase{"ZeroHeightOnly", {1920, 1080}, {527, 0}, 1920.0 / 527, {508, 285.75}},
        DensityCase{"NoFrameEither", {0, 0}, {0, 0}, kNominal, {0, 0}}),
    CaseName());

// ---- Description

TEST_F(PXMScreenTest, DebugDescriptionOfAScaledRotatedDisplay) {
    auto display = SimDisplayFacility::display(69733382, {0, 0}, {1440, 900}, 900);
    display.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    display.screenName = "Color LCD";
    display.backingScaleFactor = 2;
    display.rotation = 90;
    display.physicalSize = {286, 179};
    // The larger mode is listed second, so the native line shows that the modes were compared.
    display.modePixelSizes = {{1440, 900}, {2880, 1800}};
    displays->setDisplays({display});

    // The density uses the frame's width in points: 1440 / 286 is 5.03, not the value for 2880
    // pixels. The escapes are the UTF-8 bytes of the multiplication and degree signs. The strings
    // are split after \x97 because a hex escape swallows any hex digits that follow it.
    EXPECT_EQ(screen(69733382).debugDescription(),
              "<PXMScreen #69733382 \"Color LCD\"\n"
              "   uuid:     37D8832A-2D66-02CA-B9F7-8F30A301B230\n"
              "   native:   2880\xC3\x97"
              "1800 px, 286\xC3\x97"
              "179 mm, rotation 90\xC2\xB0\n"
              "   logical:  2880\xC3\x97"
              "1800 px, 5.03 px/mm\n"
              "   frame:    {{0, 0}, {1440, 900}}\n"
              "   mirror:   not mirrored>");
}

TEST_F(PXMScreenTest, DebugDescriptionOfAMirrorWithoutUuidOrPhysicalSize) {
    auto mirror = SimDisplayFacility::display(2, {0, 0}, {1920, 1080}, kPrimaryHeight);
    mirror.screenFrame.reset();
    mirror.mirrors = 1;
    // Display 1 is given no screen name here, so the mirror's own product name is used although
    // its frame comes from display 1.
    mirror.productName = DisplayProductName{"Projector"};
    displays->setDisplays({primary(1), mirror});

    // The missing physical size is printed as it is, 0 by 0 mm, while the density beside it is the
    // nominal 3.78.
    EXPECT_EQ(screen(2).debugDescription(),
              "<PXMScreen #2 \"Projector\"\n"
              "   uuid:     (null)\n"
              "   native:   1920\xC3\x97"
              "1080 px, 0\xC3\x97"
              "0 mm, rotation 0\xC2\xB0\n"
              "   logical:  1920\xC3\x97"
              "1080 px, 3.78 px/mm\n"
              "   frame:    {{0, 0}, {1920, 1080}}\n"
              "   mirror:   mirrors #1>");
}

}  // namespace
}  // namespace mivu::test
