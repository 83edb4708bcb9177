#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/EventMarker.h"
#include "mouse_interface/NativeEventFilter.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::test {
namespace {

using namespace mivu::platform;
using sim::nativePointerEvent;

constexpr int64_t kSessionStart = 1797598020;  // 2026-12-18 12:47:00 UTC
constexpr RegistryObject kTouchscreenMouse = 0x2103;
constexpr uint64_t kTouchscreenMouseID = 0x100000A1F;
constexpr uint64_t kRealMouseID = 0x100000B00;

class NativeEventFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setMivuLogClock([] { return kSessionStart; });
        setMivuLogSink([this](const std::string& line) { lines.push_back(line); });
        platform.usbRegistry->entryIDs[kTouchscreenMouse] = kTouchscreenMouseID;
        filter.onRealMouseMove = [this] { ++realMouseMoves; };
    }
    void TearDown() override {
        setMivuLogSink({});
        setMivuLogClock({});
    }

    std::optional<EventRecord> deliver(uint32_t type, uint64_t sender) {
        return platform.eventTap->deliver(type, nativePointerEvent(type, {40, 30}, sender));
    }
    void startBlockingTheTouchscreen() {
        filter.start();
        filter.block(kTouchscreenMouse);
        lines.clear();
    }
    // The counts of the drop lines logged so far.
    std::vector<std::string> dropCounts() const {
        const std::string prefix =
            "2026-12-18T12:47:00Z filter: Mac-gebeurtenis van touchscreen tegengehouden (";
        std::vector<std::string> counts;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0)
                counts.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 2));
        }
        return counts;
    }

    sim::SimPlatform platform;
    NativeEventFilter filter;
    std::vector<std::string> lines;
    int realMouseMoves = 0;
};

TEST_F(NativeEventFilterTest, StartMakesAnEnabledTapOverThePointerEventTypes) {
    filter.start();
    EXPECT_EQ(platform.eventTap->tapsCreated(), 1);
    EXPECT_EQ(platform.eventTap->lastMask(), uint64_t{0x0E4000FE});
    // A tap that tells our own events apart by their device marks them with this.
    EXPECT_EQ(platform.eventTap->lastOwnEventUserData(), mivuEventMarker);
    EXPECT_EQ(NativeEventFilter::eventMask(), uint64_t{0x0E4000FE});
    EXPECT_TRUE(platform.eventTap->isEnabled());
    // No decision reads where an event happened: a tap that has to ask for it need not.
    EXPECT_FALSE(platform.eventTap->isLocationNeeded());
    EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-18T12:47:00Z filter: actief\n"}));
}

TEST_F(NativeEventFilterTest, WithoutTapTheLogNamesWhyTheFacilityGives) {
    struct Case {
        const char* name;
        bool facility;
        std::string refusal;
        std::string line;
    };
    const Case cases[] = {
        {"permission refused", true, "", "filter: kon niet starten (toegankelijkheid?)"},
        {"a platform that cannot tap", true, "X-server zonder XInput 2",
         "filter: kon niet starten (X-server zonder XInput 2)"},
        {"no facility at all", false, "", "filter: kon niet starten (toegankelijkheid?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.eventTap->permitted = false;
        platform.eventTap->refusal = c.refusal;
        services().eventTap = c.facility ? platform.eventTap : nullptr;
        lines.clear();
        NativeEventFilter inert;
        inert.start();
        EXPECT_FALSE(inert.isRunning());
        EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-18T12:47:00Z " + c.line + "\n"}));
    }
}

// A tap that does not listen is not woken: nothing reaches the filter, nothing is counted, and
// the system's disabled notifications do not switch it on behind its owner's back.
TEST_F(NativeEventFilterTest, OnlyAListeningFilterSeesEvents) {
    startBlockingTheTouchscreen();
    EXPECT_TRUE(filter.isListening());
    filter.setListening(false);
    EXPECT_FALSE(platform.eventTap->isEnabled());
    EXPECT_TRUE(deliver(kCGEventMouseMoved, kRealMouseID).has_value());
    EXPECT_TRUE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    EXPECT_EQ(realMouseMoves, 0);
    EXPECT_TRUE(dropCounts().empty());

    filter.setListening(true);
    EXPECT_TRUE(platform.eventTap->isEnabled());
    EXPECT_TRUE(deliver(kCGEventMouseMoved, kRealMouseID).has_value());
    EXPECT_FALSE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    EXPECT_EQ(realMouseMoves, 1);
    EXPECT_EQ(dropCounts(), (std::vector<std::string>{"1"}));

    filter.setListening(false);
    platform.eventTap->disableTap(kCGEventTapDisabledByTimeout);
    EXPECT_FALSE(platform.eventTap->isEnabled());
}

TEST_F(NativeEventFilterTest, AFilterToldNotToListenBeforeItsStartStartsDeaf) {
    filter.setListening(false);
    filter.start();
    EXPECT_TRUE(filter.isRunning());
    EXPECT_FALSE(platform.eventTap->isEnabled());
    filter.setListening(true);
    EXPECT_TRUE(platform.eventTap->isEnabled());
}

TEST_F(NativeEventFilterTest, WithoutTapTheFilterSaysSoAndStaysInert) {
    platform.eventTap->permitted = false;
    filter.start();
    filter.block(kTouchscreenMouse);
    EXPECT_EQ(platform.eventTap->tapsCreated(), 0);
    EXPECT_EQ(lines.front(), "2026-12-18T12:47:00Z filter: kon niet starten (toegankelijkheid?)\n");
    EXPECT_TRUE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    EXPECT_EQ(realMouseMoves, 0);
}

TEST_F(NativeEventFilterTest, APlatformWithoutEventTapCountsAsNoPermission) {
    services().eventTap = nullptr;
    filter.start();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2026-12-18T12:47:00Z filter: kon niet starten (toegankelijkheid?)\n"}));
}

struct BlockCase {
    const char* name;
    // children of the seized service (entry IDs are object + 0x1000 unless unreadable)
    std::vector<std::pair<RegistryObject, std::vector<RegistryObject>>> children;
    std::set<RegistryObject> unreadable;
    bool walkFails;
    std::set<int64_t> blocked;
    std::string logged;
};

TEST_F(NativeEventFilterTest, BlockAddsTheServiceAndItsDescendants) {
    constexpr RegistryObject s = 7;  // the seized service
    const std::vector<BlockCase> cases = {
        {"no descendants", {}, {}, false, {0x1007}, "1"},
        {"descendants depth first",
         {{s, {8, 9}}, {8, {10}}},
         {},
         false,
         {0x1007, 0x1008, 0x1009, 0x100A},
         "4"},
        {"failed walk blocks the service alone", {{s, {8, 9}}}, {}, true, {0x1007}, "1"},
        {"unreadable IDs block 0, counted per entry",
         {{s, {8, 9}}},
         {s, 9},
         false,
         {0, 0x1008},
         "3"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& registry = *platform.usbRegistry;
        registry.entryIDs.clear();
        for (RegistryObject object : {7u, 8u, 9u, 10u}) {
            if (!c.unreadable.count(object)) registry.entryIDs[object] = 0x1000 + object;
        }
        registry.children.clear();
        for (const auto& [parent, kids] : c.children) registry.children[parent] = kids;
        registry.unwalkable =
            c.walkFails ? std::set<RegistryObject>{s} : std::set<RegistryObject>{};
        filter.unblockAll();
        lines.clear();

        filter.block(s);

        EXPECT_EQ(filter.blockedSenders, c.blocked);
        EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-18T12:47:00Z filter: " + c.logged +
                                                   " afzender(s) van touchscreen-muis "
                                                   "tegengehouden\n"}));
    }
}

TEST_F(NativeEventFilterTest, BlockingAgainKeepsEachSenderOnceAndLogsTheListSize) {
    filter.block(kTouchscreenMouse);
    filter.block(kTouchscreenMouse);
    EXPECT_EQ(filter.blockedSenders, (std::set<int64_t>{int64_t(kTouchscreenMouseID)}));
    EXPECT_EQ(lines.back(),
              "2026-12-18T12:47:00Z filter: 1 afzender(s) van touchscreen-muis tegengehouden\n");
}

struct EventCase {
    const char* name;
    bool blocking;  // whether the touchscreen's mouse is blocked
    uint32_t type;
    uint64_t sender;
    bool marked;
    bool passes;
    bool realMouseMove;
};

TEST_F(NativeEventFilterTest, DecidesPerEvent) {
    const uint64_t ts = kTouchscreenMouseID;
    const uint64_t mouse = kRealMouseID;
    const std::vector<EventCase> cases = {
        {"nothing blocked: touchscreen passes", false, kCGEventLeftMouseDown, ts, false, true,
         false},
        {"nothing blocked: real movement reports nothing", false, kCGEventMouseMoved, mouse, false,
         true, false},
        {"blocked move is dropped, not real", true, kCGEventMouseMoved, ts, false, false, false},
        {"blocked left down", true, kCGEventLeftMouseDown, ts, false, false, false},
        {"blocked right up", true, kCGEventRightMouseUp, ts, false, false, false},
        {"blocked other-button down", true, kCGEventOtherMouseDown, ts, false, false, false},
        {"blocked other-button drag", true, kCGEventOtherMouseDragged, ts, false, false, false},
        {"blocked scroll wheel", true, kCGEventScrollWheel, ts, false, false, false},
        {"real left drag passes and is reported", true, kCGEventLeftMouseDragged, mouse, false,
         true, true},
        {"real right drag is reported", true, kCGEventRightMouseDragged, mouse, false, true, true},
        {"real move is reported", true, kCGEventMouseMoved, mouse, false, true, true},
        {"real click passes unreported", true, kCGEventLeftMouseDown, mouse, false, true, false},
        {"real other drag is no movement", true, kCGEventOtherMouseDragged, mouse, false, true,
         false},
        {"own event from a blocked sender passes", true, kCGEventLeftMouseDown, ts, true, true,
         false},
        {"own move reports nothing", true, kCGEventMouseMoved, mouse, true, true, false},
    };
    filter.start();
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        filter.unblockAll();
        if (c.blocking) filter.block(kTouchscreenMouse);
        realMouseMoves = 0;
        EventRecord event = nativePointerEvent(c.type, {40, 30}, c.sender);
        if (c.marked) event.setIntegerValueField(kCGEventSourceUserData, mivuEventMarker);

        std::optional<EventRecord> passed = platform.eventTap->deliver(c.type, event);

        ASSERT_EQ(passed.has_value(), c.passes);
        if (passed) {
            EXPECT_EQ(*passed, event) << "passed on unchanged";
        }
        EXPECT_EQ(realMouseMoves, c.realMouseMove ? 1 : 0);
    }
}

TEST_F(NativeEventFilterTest, TapDisabledNotificationsReEnableAndPassWithoutCounting) {
    startBlockingTheTouchscreen();
    for (uint32_t notification : {kCGEventTapDisabledByTimeout, kCGEventTapDisabledByUserInput}) {
        SCOPED_TRACE(notification);
        const int enables = platform.eventTap->enableCount();
        std::optional<EventRecord> passed = platform.eventTap->disableTap(notification);
        ASSERT_TRUE(passed.has_value());
        EXPECT_EQ(passed->type, notification);
        EXPECT_TRUE(platform.eventTap->isEnabled());
        EXPECT_EQ(platform.eventTap->enableCount(), enables + 1);
    }
    EXPECT_FALSE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    EXPECT_EQ(dropCounts(), (std::vector<std::string>{"1"}));
}

TEST_F(NativeEventFilterTest, LogsTheFirstFiveDropsThenEveryTwoHundredth) {
    startBlockingTheTouchscreen();
    for (int i = 0; i < 401; ++i) {
        ASSERT_FALSE(deliver(kCGEventLeftMouseDragged, kTouchscreenMouseID).has_value());
    }
    EXPECT_EQ(dropCounts(), (std::vector<std::string>{"1", "2", "3", "4", "5", "200", "400"}));
    EXPECT_EQ(lines.size(), 7u) << "nothing else is logged per event";
}

TEST_F(NativeEventFilterTest, UnblockAllKeepsTheDropCount) {
    startBlockingTheTouchscreen();
    for (int i = 0; i < 3; ++i) deliver(kCGEventMouseMoved, kTouchscreenMouseID);
    filter.unblockAll();
    EXPECT_TRUE(filter.blockedSenders.empty());
    EXPECT_TRUE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    filter.block(kTouchscreenMouse);
    EXPECT_FALSE(deliver(kCGEventMouseMoved, kTouchscreenMouseID).has_value());
    EXPECT_EQ(dropCounts(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

}  // namespace
}  // namespace mivu::test
