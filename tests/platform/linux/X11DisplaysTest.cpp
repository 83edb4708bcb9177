#include "platform/linux/X11Displays.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "output/PXMScreen.h"
#include "platform/Services.h"
#include "platform/linux/Edid.h"
#include "platform/linux/PollRunLoop.h"
#include "platform/sim/SimPlatform.h"
#include "support/XServer.h"
#include "support/XServerSuite.h"

namespace mivu::platform::linux {
namespace {

using test::XServer;

// The EDID base block of a Dell U2415 as its output property holds it: detailed timing,
// serial-number text, range limits and product-name descriptors.
std::vector<uint8_t> recordedDellEdid(uint8_t serialLowByte = 0x31) {
    std::vector<uint8_t> edid = {
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC, 0xC4, 0xA0, serialLowByte, 0x37,
        0x4B, 0x4C, 0x0C, 0x1C, 0x01, 0x04, 0xA5, 0x34, 0x20, 0x78, 0x3A, 0xEE, 0x95, 0xA3, 0x54,
        0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54, 0xA5, 0x4B, 0x00, 0x71, 0x4F, 0x81, 0x80, 0xA9, 0xC0,
        0xD1, 0xC0, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        // detailed timing 1920x1200
        0x28, 0x3C, 0x80, 0xA0, 0x70, 0xB0, 0x23, 0x40, 0x30, 0x20, 0x36, 0x00, 0x06, 0x44, 0x21,
        0x00, 0x00, 0x1A,
        // serial number text
        0x00, 0x00, 0x00, 0xFF, 0x00, '7', 'M', 'T', '0', '1', '8', '5', 'K', '0', 'T', 'G', 'L',
        '\n',
        // range limits
        0x00, 0x00, 0x00, 0xFD, 0x00, 0x31, 0x3D, 0x1E, 0x53, 0x11, 0x00, 0x0A, 0x20, 0x20, 0x20,
        0x20, 0x20, 0x20,
        // product name
        0x00, 0x00, 0x00, 0xFC, 0x00, 'D', 'E', 'L', 'L', ' ', 'U', '2', '4', '1', '5', '\n', 0x20,
        0x20,
        // extension count, checksum
        0x01, 0x00};
    return edid;
}

TEST(EdidTest, ReadsTheIdentityOfARecordedBlock) {
    auto identity = parseEdid(recordedDellEdid());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->manufacturer, "DEL");
    EXPECT_EQ(identity->productCode, 0xA0C4);
    EXPECT_EQ(identity->serialNumber, 0x4C4B3731u);
    EXPECT_EQ(identity->productName, "DELL U2415");
    EXPECT_EQ(identity->serialText, "7MT0185K0TGL");
}

// An 18-byte detailed timing of `width` x `height` active pixels (`lines` per field when
// interlaced), the rest of its fields those of the Dell's.
std::vector<uint8_t> detailedTiming(int width, int lines, bool interlaced) {
    return {0x28,
            0x3C,
            static_cast<uint8_t>(width & 0xFF),
            0xA0,
            static_cast<uint8_t>((width >> 8) << 4),
            static_cast<uint8_t>(lines & 0xFF),
            0x23,
            static_cast<uint8_t>((lines >> 8) << 4),
            0x30,
            0x20,
            0x36,
            0x00,
            0x06,
            0x44,
            0x21,
            0x00,
            0x00,
            static_cast<uint8_t>(interlaced ? 0x9A : 0x1A)};
}

// The Dell's block with its four 18-byte slots replaced.
std::vector<uint8_t> edidWithSlots(const std::vector<std::vector<uint8_t>>& slots) {
    auto edid = recordedDellEdid();
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        std::copy(slots[slot].begin(), slots[slot].end(), edid.begin() + 54 + 18 * slot);
    }
    return edid;
}

const std::vector<uint8_t> kRangeLimits = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x31, 0x3D, 0x1E, 0x53,
                                           0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

struct TimingCase {
    const char* name;
    std::vector<uint8_t> edid;
    std::optional<Size> expected;
};

TEST(EdidTest, TheFirstDetailedTimingIsThePanelsOwn) {
    const TimingCase cases[] = {
        {"RecordedDell", recordedDellEdid(), Size{1920, 1200}},
        {"AfterADisplayDescriptor",
         edidWithSlots(
             {kRangeLimits, detailedTiming(3840, 2160, false), detailedTiming(1920, 1080, false)}),
         Size{3840, 2160}},
        {"InterlacedCountsBothFields", edidWithSlots({detailedTiming(1920, 540, true)}),
         Size{1920, 1080}},
        {"OnlyDisplayDescriptors",
         edidWithSlots({kRangeLimits, kRangeLimits, kRangeLimits, kRangeLimits}), std::nullopt},
        {"ZeroSizedTimingNamesNone", edidWithSlots({detailedTiming(0, 0, false)}), std::nullopt},
    };
    for (const auto& each : cases) {
        auto identity = parseEdid(each.edid);
        ASSERT_TRUE(identity) << each.name;
        EXPECT_EQ(identity->firstDetailedTiming, each.expected) << each.name;
    }
}

TEST(EdidTest, RefusesWhatIsNoEdid) {
    auto edid = recordedDellEdid();
    EXPECT_FALSE(parseEdid({edid.begin(), edid.begin() + 127}));
    edid[0] = 0x01;
    EXPECT_FALSE(parseEdid(edid));
    EXPECT_FALSE(parseEdid({}));
}

TEST(EdidTest, UuidFollowsTheDisplayNotThePort) {
    auto dell = parseEdid(recordedDellEdid());
    auto other = parseEdid(recordedDellEdid(0x32));
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::string onDp1 = displayUuidText(dell, "DP-1");
    EXPECT_TRUE(std::regex_match(onDp1, form)) << onDp1;
    EXPECT_EQ(displayUuidText(dell, "HDMI-2"), onDp1);
    EXPECT_NE(displayUuidText(other, "DP-1"), onDp1);
    // Without an EDID the output name is all there is.
    EXPECT_EQ(displayUuidText(std::nullopt, "DP-1"), displayUuidText(std::nullopt, "DP-1"));
    EXPECT_NE(displayUuidText(std::nullopt, "DP-1"), displayUuidText(std::nullopt, "DP-2"));
    EXPECT_NE(displayUuidText(std::nullopt, "DP-1"), onDp1);
}

struct RotationCase {
    uint16_t bits;
    double degrees;
    bool quarterTurn;
};

TEST(RandrLayoutTest, RotationBitsGiveDegrees) {
    const RotationCase cases[] = {{kRandrRotate0, 0, false},
                                  {kRandrRotate90, 90, true},
                                  {kRandrRotate180, 180, false},
                                  {kRandrRotate270, 270, true},
                                  {kRandrRotate90 | 16 /* reflect x */, 90, true},
                                  {kRandrRotate0 | 32 /* reflect y */, 0, false}};
    for (const auto& each : cases) {
        EXPECT_EQ(rotationDegrees(each.bits), each.degrees) << each.bits;
        EXPECT_EQ(isQuarterTurn(each.bits), each.quarterTurn) << each.bits;
    }
}

RandrOutput output(DisplayID id, const std::string& name, Rect frame) {
    RandrOutput result;
    result.id = id;
    result.name = name;
    result.frame = frame;
    result.modes = {frame.size};
    result.currentMode = frame.size;
    return result;
}

struct NativeModeCase {
    const char* name;
    std::optional<Size> preferred;
    std::optional<std::vector<uint8_t>> edid;
    uint16_t rotation;
    std::optional<Size> expected;
};

// The output shows 1920 x 1080 with 2048 x 1536 in its mode list, as the dummy driver's do.
TEST(RandrLayoutTest, NativeModeIsThePreferredThenTheEdidTimingThenTheModeInUse) {
    const NativeModeCase cases[] = {
        {"Preferred", Size{2560, 1440}, recordedDellEdid(), kRandrRotate0, Size{2560, 1440}},
        {"EdidTiming", std::nullopt, recordedDellEdid(), kRandrRotate0, Size{1920, 1200}},
        {"EdidWithoutTiming", std::nullopt, edidWithSlots({kRangeLimits}), kRandrRotate0,
         Size{1920, 1080}},
        {"NeitherTakesTheModeInUse", std::nullopt, std::nullopt, kRandrRotate0, Size{1920, 1080}},
        {"TurnedAsShown", std::nullopt, recordedDellEdid(), kRandrRotate90, Size{1200, 1920}},
    };
    for (const auto& each : cases) {
        auto monitor = output(0x44, "DP-1", {{0, 0}, {1920, 1080}});
        monitor.modes = {{2048, 1536}, {1920, 1080}, {1280, 1024}};
        monitor.preferredMode = each.preferred;
        monitor.edid = each.edid;
        monitor.rotation = each.rotation;
        auto layout = makeLayout({monitor});
        ASSERT_EQ(layout.displays.size(), 1u);
        EXPECT_EQ(layout.displays[0].nativeMode, each.expected) << each.name;
        EXPECT_EQ(layout.displays[0].connectorName, "DP-1") << each.name;
    }
}

// Recorded from a laptop panel turned to portrait (xrandr --rotate left) beside an external
// monitor that is the primary display and is mirrored by a projector.
TEST(RandrLayoutTest, PrimaryFirstMirrorsWithoutScreensRotatedSizesAsShown) {
    auto panel = output(0x42, "eDP-1", {{0, 0}, {1080, 1920}});
    panel.rotation = kRandrRotate90;
    panel.modes = {{1920, 1080}, {1280, 720}};
    panel.currentMode = Size{1920, 1080};
    panel.physicalSize = {344, 193};
    auto monitor = output(0x44, "DP-1", {{1080, 840}, {1920, 1080}});
    monitor.primary = true;
    monitor.physicalSize = {527, 296};
    monitor.edid = recordedDellEdid();
    auto projector = output(0x46, "HDMI-1", {{1080, 840}, {1920, 1080}});

    auto layout = makeLayout({panel, monitor, projector});
    ASSERT_EQ(layout.displays.size(), 3u);
    EXPECT_EQ(layout.displays[0].id, 0x44u);
    EXPECT_EQ(layout.displays[1].id, 0x42u);
    EXPECT_EQ(layout.displays[2].mirrors, 0x44u);
    EXPECT_EQ(layout.displays[0].mirrors, 0u);

    const auto& rotated = layout.displays[1];
    EXPECT_EQ(rotated.rotation, 90);
    EXPECT_EQ(rotated.modes, (std::vector<Size>{{1080, 1920}, {720, 1280}}));
    EXPECT_EQ(rotated.currentMode, (Size{1080, 1920}));
    EXPECT_EQ(rotated.physicalSize, (Size{193, 344}));
    EXPECT_EQ(rotated.localizedName, "eDP-1");
    EXPECT_EQ(layout.displays[0].localizedName, "DELL U2415");

    ASSERT_EQ(layout.screens.size(), 2u);
    // Bottom-left convention against the primary's 1080 points, with global points at root
    // pixels: the primary's top edge is 840 below the root's, the panel's is the root's.
    EXPECT_EQ(layout.screens[0].frame, (Rect{{1080, -840}, {1920, 1080}}));
    EXPECT_EQ(layout.screens[1].frame, (Rect{{0, -840}, {1080, 1920}}));
    EXPECT_EQ(layout.screens[1].localizedName, "eDP-1");
}

// Displays of a real Xorg with the dummy driver, changed with xrandr while the test watches.
class XorgDisplaysTest : public test::XServerSuite<XorgDisplaysTest> {
  public:
    // DUMMY3 prefers a mode, as a monitor does through its EDID on a real driver.
    static XServer::Options serverOptions() {
        return {.kind = XServer::Kind::XorgDummy, .preferredModes = {{"DUMMY3", "1920x1080"}}};
    }

  protected:
    void SetUp() override {
        ASSERT_TRUE(server_);
        sim = std::make_unique<sim::SimPlatform>();
        runLoop = sim->runLoop;
        connection = X11Connection::open(server_->display());
        ASSERT_TRUE(connection);
        displays = std::make_shared<X11DisplayFacility>(connection, runLoop);
        ASSERT_TRUE(displays->hasRandr());
    }
    void TearDown() override {
        if (!server_) return;
        for (const char* name : {"DUMMY1", "DUMMY2", "DUMMY3"}) {
            deleteEdid(name);  // while the output is active, and so found by name
            xrandr({"--output", name, "--off"});
        }
    }

    static int xrandr(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xrandr");
        return server_->run(arguments);
    }
    // Turns on a second output right of the first, 1280 x 1024 pixels, 376 x 301 mm.
    static void addSecondDisplay() {
        xrandr({"--addmode", "DUMMY1", "1280x1024"});
        xrandr({"--addmode", "DUMMY1", "1024x768"});
        ASSERT_EQ(xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0",
                          "--set", "WIDTH_MM", "376", "--set", "HEIGHT_MM", "301"}),
                  0)
            << server_->log();
        // The dummy driver reads the sizes at a probe, as real drivers read the EDID at a
        // hot-plug; xrandr's query probes.
        xrandr({});
    }
    // Everything the server sent has arrived and been dispatched; the settle timer has run.
    void settle() {
        connection->sync();
        connection->dispatchPending();
        runLoop->advance(1);
    }
    DisplayID outputNamed(const std::string& name) {
        for (const auto& each : displays->readOutputs()) {
            if (each.name == name) return each.id;
        }
        return 0;
    }
    void deleteEdid(const char* name) {
        if (DisplayID output = outputNamed(name)) {
            xcb_randr_delete_output_property(connection->get(), output, connection->atom("EDID"));
            connection->sync();
        }
    }
    void writeEdid(DisplayID output, const std::vector<uint8_t>& edid) {
        xcb_randr_change_output_property(connection->get(), output, connection->atom("EDID"),
                                         XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                         static_cast<uint32_t>(edid.size()), edid.data());
        connection->sync();
    }

    std::unique_ptr<sim::SimPlatform> sim;  // the rest of the platform, and the run loop
    std::shared_ptr<sim::SimRunLoop> runLoop;
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11DisplayFacility> displays;
};

TEST_F(XorgDisplaysTest, ASecondDisplayShowsWithItsFrameAndOneChangeNotice) {
    int notices = 0;
    auto observation = displays->observeScreenParameters([&] { ++notices; });
    ASSERT_EQ(displays->onlineDisplays().size(), 1u);
    const Size first = displays->screens().front().frame.size;

    addSecondDisplay();
    settle();
    EXPECT_EQ(notices, 1);

    auto online = displays->onlineDisplays();
    ASSERT_EQ(online.size(), 2u);
    DisplayID second = outputNamed("DUMMY1");
    EXPECT_EQ(online[1], second);
    EXPECT_EQ(displays->physicalSize(second), (Size{376, 301}));
    EXPECT_EQ(displays->currentModePixelSize(second), (Size{1280, 1024}));
    auto modes = displays->modePixelSizes(second);
    EXPECT_NE(std::find(modes.begin(), modes.end(), Size{1024, 768}), modes.end());
    EXPECT_EQ(displays->rotation(second), 0);

    // Through the display record the rest of the system uses.
    services().displays = displays;
    auto screens = PXMScreen::allScreens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1]->frame, (Rect{{first.width, 0}, {1280, 1024}}));
    EXPECT_EQ(screens[1]->name, "DUMMY1");
    // The dummy driver offers every output its default modes too, the largest 2048 x 1536; the
    // output names no timing of its own, so the native size is the mode it shows.
    EXPECT_EQ(screens[1]->nativeResolution, (Size{1280, 1024}));
    EXPECT_EQ(screens[1]->connectorName, "DUMMY1");
    EXPECT_EQ(screens[1]->logicalResolution, (Size{1280, 1024}));
    EXPECT_EQ(screens[1]->convertPointRelativeToAbsolute({0.5, 0.5}),
              (Point{first.width + 640, 512}));
    EXPECT_EQ(screens[0]->frame, (Rect{{0, 0}, first}));

    xrandr({"--output", "DUMMY1", "--off"});
    settle();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(displays->onlineDisplays().size(), 1u);
}

TEST_F(XorgDisplaysTest, ChangeNoticesArriveThroughTheRunLoopsWatchOfTheConnection) {
    auto loop = std::make_shared<PollRunLoop>();
    auto watched = X11Connection::open(server_->display());
    ASSERT_TRUE(watched);
    watched->attach(loop);
    X11DisplayFacility onLoop(watched, loop);
    int notices = 0;
    auto observation = onLoop.observeScreenParameters([&] { ++notices; });
    loop->runDueWork();

    addSecondDisplay();
    EXPECT_TRUE(loop->runUntil([&] { return notices > 0; }, 5));
    EXPECT_EQ(onLoop.onlineDisplays().size(), 2u);
    // The notices of that change were one delivery.
    loop->runUntil([&] { return !loop->nextTimerTime(); }, 5);
    EXPECT_EQ(notices, 1);
}

TEST_F(XorgDisplaysTest, AnOutputShowingTheSameFrameMirrors) {
    addSecondDisplay();
    xrandr({"--addmode", "DUMMY2", "1280x1024"});
    ASSERT_EQ(xrandr({"--output", "DUMMY2", "--mode", "1280x1024", "--same-as", "DUMMY1"}), 0);
    DisplayID second = outputNamed("DUMMY1");
    DisplayID mirror = outputNamed("DUMMY2");
    ASSERT_NE(mirror, 0u);
    EXPECT_EQ(displays->mirrorsDisplay(mirror), second);
    EXPECT_EQ(displays->mirrorsDisplay(second), 0u);
    EXPECT_EQ(displays->screens().size(), 2u);

    services().displays = displays;
    auto screens = PXMScreen::allScreens();
    ASSERT_EQ(screens.size(), 3u);
    // The mirror borrows the frame of the display it mirrors.
    EXPECT_EQ(screens[2]->frame, screens[1]->frame);
}

struct OutputNativeCase {
    const char* name;
    const char* output;
    const char* mode;  // the mode it shows
    bool edid;         // the Dell's, whose first detailed timing is 1920 x 1200
    Size expected;
};

TEST_F(XorgDisplaysTest, NativeSizeIsTheTimingTheDisplayPrefersNotTheLargestMode) {
    const OutputNativeCase cases[] = {
        {"NoEdidShowsItsModeWithoutBars", "DUMMY1", "1920x1080", false, {1920, 1080}},
        {"EdidTiming", "DUMMY1", "1920x1080", true, {1920, 1200}},
        {"PreferredModeBeforeTheEdid", "DUMMY3", "1600x1200", true, {1920, 1080}},
        {"PreferredModeWithoutEdid", "DUMMY3", "1600x1200", false, {1920, 1080}},
    };
    services().displays = displays;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        xrandr({"--addmode", each.output, each.mode});
        ASSERT_EQ(xrandr({"--output", each.output, "--mode", each.mode, "--right-of", "DUMMY0"}), 0)
            << server_->log();
        xrandr({});
        DisplayID output = outputNamed(each.output);
        ASSERT_NE(output, 0u);
        if (each.edid) writeEdid(output, recordedDellEdid());
        auto modes = displays->modePixelSizes(output);
        ASSERT_NE(std::find(modes.begin(), modes.end(), Size{2048, 1536}), modes.end());
        EXPECT_EQ(displays->nativeModePixelSize(output), each.expected);
        auto screens = PXMScreen::allScreens();
        ASSERT_EQ(screens.size(), 2u);
        EXPECT_EQ(screens[1]->nativeResolution, each.expected);
        EXPECT_EQ(screens[1]->connectorName, each.output);
        deleteEdid(each.output);
        xrandr({"--output", each.output, "--off"});
    }
}

TEST_F(XorgDisplaysTest, NameAndUuidComeFromTheEdidWrittenToTheOutput) {
    addSecondDisplay();
    DisplayID second = outputNamed("DUMMY1");
    auto withoutEdid = displays->uuidText(second);
    ASSERT_TRUE(withoutEdid);
    EXPECT_FALSE(displays->displayProductName(second));

    int notices = 0;
    auto observation = displays->observeScreenParameters([&] { ++notices; });
    writeEdid(second, recordedDellEdid());
    settle();
    EXPECT_EQ(notices, 1);
    auto name = displays->displayProductName(second);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::get<std::string>(*name), "DELL U2415");
    EXPECT_EQ(displays->screens()[1].localizedName, "DELL U2415");
    auto withEdid = displays->uuidText(second);
    EXPECT_NE(withEdid, withoutEdid);
    // The same monitor on another port keeps its UUID.
    EXPECT_EQ(withEdid, displayUuidText(parseEdid(recordedDellEdid()), "DUMMY7"));
}

}  // namespace
}  // namespace mivu::platform::linux
