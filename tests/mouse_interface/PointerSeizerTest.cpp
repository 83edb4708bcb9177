#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/MouseInterfaceDevice.h"
#include "mouse_interface/NativeEventFilter.h"
#include "mouse_interface/PointerSeizer.h"
#include "output/PXMScreen.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::test {
namespace {

using namespace mivu::platform;
using sim::SimDeviceProperties;
using sim::SimHIDDevice;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr int64_t kSessionStart = 1797598020;  // 2026-12-18 12:47:00 UTC
constexpr uint32_t kLocation = 0x01100000;     // 17825792
constexpr uint32_t kOtherLocation = 0x02200000;
const std::string kSighting = "touchscreen gezien op LocationID 17825792";
const std::string kSeized = "muisdeel van touchscreen overgenomen (LocationID 17825792)";
const std::string kUnplugged = "muisdeel losgekoppeld";

// Posts to the simulated event facility and notes, for every event, whether the touchscreen's
// mouse interface was still seized at that moment.
class SeizeWitness final : public EventFacility {
  public:
    explicit SeizeWitness(std::shared_ptr<sim::SimEventFacility> events)
        : events_(std::move(events)) {}
    EventRecord createEvent() const override { return events_->createEvent(); }
    Point currentLocation() const override { return events_->currentLocation(); }
    double doubleClickInterval() const override { return events_->doubleClickInterval(); }
    void post(const EventRecord& event) override {
        if (auto device = watched.lock()) seizedAtPost.push_back({event.type, device->isSeized()});
        events_->post(event);
    }

    std::weak_ptr<SimHIDDevice> watched;
    std::vector<std::pair<uint32_t, bool>> seizedAtPost;

  private:
    std::shared_ptr<sim::SimEventFacility> events_;
};

class PointerSeizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setMivuLogClock([] { return kSessionStart; });
        setMivuLogSink([this](const std::string& line) {
            messages.push_back(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2));
        });
        sim.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
        screen = PXMScreen::allScreens().at(0);
        seizer->screenForLocation = [this](int64_t) { return screen; };
        filter->start();
        seizer->setEventFilter(filter);
        messages.clear();
    }
    void TearDown() override {
        seizer.reset();
        setMivuLogSink({});
        setMivuLogClock({});
    }

    std::shared_ptr<SimHIDDevice> plug(std::vector<uint8_t> descriptor,
                                       std::optional<uint32_t> location, RegistryObject service) {
        SimDeviceProperties properties;
        properties.locationID = location;
        properties.service = service;
        properties.serviceID = 0x100000000 + service;
        sim.usbRegistry->entryIDs[service] = properties.serviceID;
        auto device = sim.hid->plugNew(descriptor, properties);
        EXPECT_TRUE(device.ok());
        sim.runLoop->runPending();
        return device ? *device : nullptr;
    }
    // A touchscreen's digitizer interface without a mouse collection of its own.
    std::shared_ptr<SimHIDDevice> plugDigitizer(uint32_t location = kLocation) {
        return plug(realDescriptor("ActionStar_2101_1011.rdesc.txt"), location, 0x2001);
    }
    std::shared_ptr<SimHIDDevice> plugMouse(std::optional<uint32_t> location = kLocation,
                                            RegistryObject service = 0x2101) {
        return plug(threeMMouseInterface(), location, service);
    }
    void report(SimHIDDevice& device, bool pressed, double x, double y) {
        EXPECT_TRUE(device.sendReport(mouseReportAt(pressed, x, y)));
        sim.runLoop->runPending();
    }
    void tap(SimHIDDevice& device, double x, double y) {
        report(device, true, x, y);
        report(device, false, x, y);
    }
    size_t count(const std::string& message) const {
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }
    std::vector<uint32_t> postedTypes() const {
        std::vector<uint32_t> types;
        for (const auto& posted : sim.events->posted()) types.push_back(posted.event.type);
        return types;
    }
    // Puts the pointer on the touched display, so that a press hides it and nothing returns it.
    void pointerOnTheTouchscreen() { sim.events->setCurrentLocation({100, 100}); }

    sim::SimPlatform sim;
    std::shared_ptr<PXMScreen> screen;
    std::shared_ptr<NativeEventFilter> filter = std::make_shared<NativeEventFilter>();
    std::shared_ptr<PointerSeizer> seizer = std::make_shared<PointerSeizer>();
    std::vector<std::string> messages;
};

TEST_F(PointerSeizerTest, SetActiveStartsAndStopsOnlyOnAChange) {
    seizer->setActive(false);
    auto digitizer = plugDigitizer();
    auto mouse = plugMouse();
    EXPECT_FALSE(seizer->isActive);
    EXPECT_EQ(mouse->openCount(), 0);
    EXPECT_THAT(messages, IsEmpty());

    seizer->setActive(true);
    seizer->setActive(true);
    sim.runLoop->runPending();
    EXPECT_TRUE(seizer->isActive);
    EXPECT_EQ(count(kSighting), 1u);
    EXPECT_EQ(count(kSeized), 1u);
    EXPECT_EQ(mouse->openCount(), 2);  // the manager's open and the seize
    EXPECT_EQ(digitizer->openCount(), 1);

    seizer->setActive(false);
    seizer->setActive(false);
    EXPECT_FALSE(seizer->isActive);
    EXPECT_EQ(mouse->openCount(), 0);
    EXPECT_EQ(digitizer->openCount(), 0);
}

TEST_F(PointerSeizerTest, ATouchscreenWithoutMouseInterfaceIsSeenAndNothingIsSeized) {
    auto digitizer = plugDigitizer();
    seizer->setActive(true);
    sim.runLoop->runPending();
    EXPECT_THAT(messages, ElementsAre(kSighting));
    EXPECT_FALSE(digitizer->isSeized());
    EXPECT_THAT(filter->blockedSenders, IsEmpty());
}

TEST_F(PointerSeizerTest, MiceAwayFromATouchscreenAreNeverSeized) {
    seizer->setActive(true);
    plugDigitizer();
    auto elsewhere = plugMouse(kOtherLocation, 0x2201);
    auto withoutLocation = plugMouse(std::nullopt, 0x2301);
    for (const auto& mouse : {elsewhere, withoutLocation}) {
        EXPECT_FALSE(mouse->isSeized());
        EXPECT_EQ(mouse->openCount(), 1);  // the manager's own open only
    }
    EXPECT_THAT(messages, ElementsAre(kSighting));
    EXPECT_THAT(filter->blockedSenders, IsEmpty());
}

TEST_F(PointerSeizerTest, ADigitizerWithoutLocationIsIgnored) {
    seizer->setActive(true);
    plug(realDescriptor("ActionStar_2101_1011.rdesc.txt"), std::nullopt, 0x2001);
    auto mouse = plugMouse();
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_FALSE(mouse->isSeized());
}

TEST_F(PointerSeizerTest, ARefusedSeizeIsLoggedWithItsCodeAndTriedAgainAtTheNextRescan) {
    seizer->setActive(true);
    plugDigitizer();
    SimDeviceProperties properties;
    properties.locationID = kLocation;
    properties.service = 0x2101;
    properties.serviceID = 0x100002101;
    auto created = SimHIDDevice::create(threeMMouseInterface(), properties, sim.runLoop);
    ASSERT_TRUE(created.ok());
    auto mouse = *created;
    mouse->setOpenResult(kIOReturnExclusiveAccess);
    sim.hid->plug(mouse);
    sim.runLoop->runPending();
    const std::string refused = "muisdeel overnemen MISLUKT (LocationID 17825792, fout 0xe00002c5)";
    EXPECT_EQ(count(refused), 1u);
    EXPECT_THAT(filter->blockedSenders, IsEmpty());

    plugMouse(kOtherLocation, 0x2201);  // any pointer that appears rescans
    EXPECT_EQ(count(refused), 2u);
    EXPECT_FALSE(mouse->isSeized());

    mouse->setOpenResult(kIOReturnSuccess);
    plugMouse(kOtherLocation, 0x2202);
    EXPECT_TRUE(mouse->isSeized());
    EXPECT_EQ(count(refused), 2u);
    EXPECT_EQ(count(kSeized), 1u);
}

TEST_F(PointerSeizerTest, TheMouseInterfaceIsSeizedWhicheverInterfaceIsFoundFirst) {
    struct Case {
        const char* name;
        bool digitizerFirst;
        bool presentBeforeStart;
    };
    const Case cases[] = {
        {"digitizer, then mouse", true, false},
        {"mouse, then digitizer", false, false},
        {"both present at start, digitizer first", true, true},
        {"both present at start, mouse first", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seizer->setActive(false);
        for (const auto& device : sim.hid->pluggedDevices()) sim.hid->unplug(device);
        sim.runLoop->runPending();
        messages.clear();
        if (!c.presentBeforeStart) seizer->setActive(true);
        std::shared_ptr<SimHIDDevice> mouse;
        if (c.digitizerFirst) plugDigitizer();
        mouse = plugMouse();
        if (!c.digitizerFirst) plugDigitizer();
        if (c.presentBeforeStart) seizer->setActive(true);
        sim.runLoop->runPending();
        EXPECT_TRUE(mouse->isSeized());
        EXPECT_EQ(count(kSighting), 1u);
        EXPECT_EQ(count(kSeized), 1u);
    }
}

TEST_F(PointerSeizerTest, AnInterfaceWithBothCollectionsIsSeizedAsItsOwnMouseInterface) {
    seizer->setActive(true);
    auto combined = plug(realDescriptor("3m_0596_0500.rdesc.txt"), kLocation, 0x2001);
    EXPECT_TRUE(combined->isSeized());
    EXPECT_EQ(count(kSighting), 1u);
    EXPECT_EQ(count(kSeized), 1u);
}

TEST_F(PointerSeizerTest, TheFilterBlocksTheSeizedServiceAndItsDescendantsUntilTheSeizerStops) {
    auto& registry = *sim.usbRegistry;
    registry.children[0x2101] = {0x2102, 0x2104};
    registry.children[0x2102] = {0x2103};
    for (RegistryObject object : {0x2102u, 0x2103u, 0x2104u})
        registry.entryIDs[object] = 0x500 + object;
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    const std::set<int64_t> blocked = {0x100002101, 0x2602, 0x2603, 0x2604};
    EXPECT_EQ(filter->blockedSenders, blocked);
    EXPECT_THAT(messages, Contains("filter: 4 afzender(s) van touchscreen-muis tegengehouden"));

    sim.hid->unplug(mouse);
    sim.runLoop->runPending();
    EXPECT_EQ(filter->blockedSenders, blocked);

    seizer->setActive(false);
    EXPECT_THAT(filter->blockedSenders, IsEmpty());
}

TEST_F(PointerSeizerTest, WithoutFilterSeizingWorks) {
    auto unfiltered = std::make_shared<PointerSeizer>();
    unfiltered->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    EXPECT_TRUE(mouse->isSeized());
    EXPECT_THAT(filter->blockedSenders, IsEmpty());
    unfiltered->setActive(false);
    EXPECT_FALSE(mouse->isSeized());
}

TEST_F(PointerSeizerTest, UnpluggingRemovesTheTranslatorOnceAndTheLocationGoesWithItsDigitizer) {
    seizer->setActive(true);
    auto digitizer = plugDigitizer();
    auto mouse = plugMouse();
    sim.hid->unplug(mouse);
    sim.runLoop->runPending();
    EXPECT_EQ(count(kUnplugged), 1u);

    auto replugged = plugMouse();  // the touchscreen is still there
    EXPECT_TRUE(replugged->isSeized());
    EXPECT_EQ(count(kSeized), 2u);

    sim.hid->unplug(replugged);
    sim.hid->unplug(digitizer);
    sim.runLoop->runPending();
    EXPECT_EQ(count(kUnplugged), 2u);
    auto alone = plugMouse();
    EXPECT_FALSE(alone->isSeized());
    EXPECT_EQ(count(kSeized), 2u);
}

TEST_F(PointerSeizerTest, UnpluggingDuringADragReleasesTheButtonAndShowsTheCursor) {
    pointerOnTheTouchscreen();
    seizer->isScrollEnabled = false;
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    report(*mouse, true, 0.5, 0.5);
    report(*mouse, true, 0.6, 0.5);
    ASSERT_TRUE(sim.cursor->isHidden());
    ASSERT_EQ(postedTypes().back(), kCGEventLeftMouseDragged);

    sim.hid->unplug(mouse);
    sim.runLoop->runUntilIdle(5);
    EXPECT_EQ(count(kUnplugged), 1u);
    const auto& posted = sim.events->posted();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted.back().event.type, kCGEventLeftMouseUp);
    EXPECT_EQ(posted.back().event.location, posted[posted.size() - 2].event.location);
    EXPECT_FALSE(sim.cursor->isHidden());
}

TEST_F(PointerSeizerTest, StoppingDuringADragReleasesTheButtonBeforeTheDeviceIsClosed) {
    auto witness = std::make_shared<SeizeWitness>(sim.events);
    services().events = witness;
    seizer->isScrollEnabled = false;
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    witness->watched = mouse;
    report(*mouse, true, 0.5, 0.5);
    report(*mouse, true, 0.6, 0.5);

    seizer->setActive(false);
    ASSERT_FALSE(witness->seizedAtPost.empty());
    EXPECT_EQ(witness->seizedAtPost.back(), (std::pair<uint32_t, bool>{kCGEventLeftMouseUp, true}));
    EXPECT_FALSE(mouse->isSeized());
    EXPECT_EQ(mouse->openCount(), 0);
}

TEST_F(PointerSeizerTest, HiddenCursorsAreShownWhenExclusiveAccessGoesOffOrAnotherMouseMoves) {
    constexpr uint64_t kRealMouse = 0x100009000;
    for (bool byRealMouse : {false, true}) {
        SCOPED_TRACE(byRealMouse ? "another mouse moves" : "exclusive access off");
        pointerOnTheTouchscreen();
        seizer->setActive(true);
        plugDigitizer();
        auto mouse = plugMouse();
        tap(*mouse, 0.5, 0.5);
        sim.runLoop->runUntilIdle(5);
        ASSERT_TRUE(sim.cursor->isHidden());

        // The touchscreen's own native movement does not count as another mouse.
        sim.eventTap->deliver(kCGEventMouseMoved,
                              sim::nativePointerEvent(kCGEventMouseMoved, {5, 5}, 0x100002101));
        EXPECT_TRUE(sim.cursor->isHidden());

        if (byRealMouse) {
            sim.eventTap->deliver(kCGEventMouseMoved,
                                  sim::nativePointerEvent(kCGEventMouseMoved, {5, 5}, kRealMouse));
        } else {
            seizer->setActive(false);
        }
        EXPECT_FALSE(sim.cursor->isHidden());

        seizer->setActive(false);
        for (const auto& device : sim.hid->pluggedDevices()) sim.hid->unplug(device);
        sim.runLoop->runPending();
    }
}

TEST_F(PointerSeizerTest, TranslatorsReadTheSettingsWhenTheyNeedThem) {
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    seizer->isTranslationEnabled = false;
    tap(*mouse, 0.5, 0.5);
    sim.runLoop->runUntilIdle(5);
    EXPECT_THAT(postedTypes(), IsEmpty());

    seizer->isTranslationEnabled = true;
    tap(*mouse, 0.5, 0.5);
    sim.runLoop->runUntilIdle(5);
    EXPECT_THAT(postedTypes(), Contains(kCGEventLeftMouseDown));

    // A press held 0.8 s is a right click under the default hold duration of 0.3 s, not under 1 s.
    struct Case {
        double holdDuration;
        uint32_t click;
        uint32_t notClick;
    };
    for (const Case& c : {Case{0.3, kCGEventRightMouseDown, kCGEventLeftMouseDown},
                          Case{1.0, kCGEventLeftMouseDown, kCGEventRightMouseDown}}) {
        SCOPED_TRACE(c.holdDuration);
        seizer->holdDuration = c.holdDuration;
        sim.runLoop->advance(1);
        sim.events->clearPosted();
        report(*mouse, true, 0.3, 0.3);
        sim.runLoop->advance(0.8);
        report(*mouse, false, 0.3, 0.3);
        sim.runLoop->runUntilIdle(5);
        EXPECT_THAT(postedTypes(), Contains(c.click));
        EXPECT_THAT(postedTypes(), Not(Contains(c.notClick)));
    }
}

// A tap whose drops count listens (and so wakes the process for every pointer event of every
// device) while an interface is seized, and only then.
TEST_F(PointerSeizerTest, TheFilterListensOnlyWhileAnInterfaceIsSeized) {
    std::shared_ptr<SimHIDDevice> digitizer;
    std::shared_ptr<SimHIDDevice> mouse;
    struct Step {
        const char* what;
        std::function<void()> action;
        bool listening;
    };
    const std::vector<Step> steps = {
        {"handed to the seizer", [] {}, false},
        {"exclusive access on", [&] { seizer->setActive(true); }, false},
        {"a touchscreen without its mouse", [&] { digitizer = plugDigitizer(); }, false},
        {"its mouse interface seized", [&] { mouse = plugMouse(); }, true},
        {"the mouse interface unplugged",
         [&] {
             sim.hid->unplug(mouse);
             sim.runLoop->runPending();
         },
         false},
        {"plugged again", [&] { mouse = plugMouse(); }, true},
        {"exclusive access off", [&] { seizer->setActive(false); }, false},
        {"on again",
         [&] {
             seizer->setActive(true);
             sim.runLoop->runPending();
         },
         true},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(filter->isListening(), step.listening) << step.what;
        EXPECT_EQ(sim.eventTap->isEnabled(), step.listening) << step.what;
    }
}

// A tap that only observes (X11's: the evdev grab holds the interface's native events back) has
// nothing to do for an idle seized interface: it listens only while a touch claims the cursor.
TEST_F(PointerSeizerTest, AnObservingTapListensOnlyWhileATouchClaimsTheCursor) {
    constexpr uint64_t kRealMouse = 0x100009000;
    sim.eventTap->canDrop = false;
    auto observer = std::make_shared<NativeEventFilter>();
    observer->start();
    seizer->setEventFilter(observer);
    sim.events->setCurrentLocation({-300, 200});  // on another display
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    auto anotherMouseMoves = [&] {
        sim.eventTap->deliver(kCGEventMouseMoved,
                              sim::nativePointerEvent(kCGEventMouseMoved, {-290, 210}, kRealMouse));
    };
    struct Step {
        const char* what;
        std::function<void()> action;
        bool listening;
    };
    const std::vector<Step> steps = {
        {"seized, untouched", [] {}, false},
        {"pressed: the cursor hidden", [&] { report(*mouse, true, 0.5, 0.5); }, true},
        {"released: its return pending", [&] { report(*mouse, false, 0.5, 0.5); }, true},
        {"returned", [&] { sim.runLoop->advance(0.05); }, false},
        {"flicked: the momentum runs",
         [&] {
             report(*mouse, true, 0.3, 0.3);
             report(*mouse, true, 0.3, 0.35);
             report(*mouse, false, 0.3, 0.35);
             sim.runLoop->advance(0.1);
         },
         true},
        {"another mouse moves", anotherMouseMoves, false},
        {"pressed on the touched display",
         [&] {
             sim.events->setCurrentLocation({100, 100});
             report(*mouse, true, 0.5, 0.5);
             report(*mouse, false, 0.5, 0.5);
             sim.runLoop->advance(5);
         },
         true},
        {"another mouse shows the cursor left hidden there", anotherMouseMoves, false},
        {"cursor return off: nothing to claim",
         [&] {
             seizer->isCursorReturnEnabled = false;
             report(*mouse, true, 0.5, 0.5);
         },
         false},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(observer->isListening(), step.listening) << step.what;
        EXPECT_EQ(sim.eventTap->isEnabled(), step.listening) << step.what;
    }
    EXPECT_FALSE(sim.cursor->isHidden());
}

// Through the filter's tap: another mouse's movement ends a flick's momentum at once, and the
// cursor is not warped back over it.
TEST_F(PointerSeizerTest, AnotherMouseMovingEndsTheMomentumAndTheCursorReturn) {
    constexpr uint64_t kRealMouse = 0x100009000;
    sim.events->setCurrentLocation({-300, 200});  // on another display
    seizer->setActive(true);
    plugDigitizer();
    auto mouse = plugMouse();
    report(*mouse, true, 0.50, 0.50);
    report(*mouse, true, 0.50, 0.52);
    report(*mouse, true, 0.50, 0.56);
    report(*mouse, false, 0.50, 0.56);
    sim.runLoop->advance(0.1);
    ASSERT_EQ(sim.events->posted().back().event.integerValueField(kCGScrollWheelEventMomentumPhase),
              kCGMomentumScrollPhaseContinue);
    sim.events->clearPosted();

    sim.eventTap->deliver(kCGEventMouseMoved,
                          sim::nativePointerEvent(kCGEventMouseMoved, {-290, 210}, kRealMouse));
    sim.runLoop->advance(5);
    ASSERT_EQ(sim.events->posted().size(), 1u);
    EXPECT_EQ(sim.events->posted()[0].event.integerValueField(kCGScrollWheelEventMomentumPhase),
              kCGMomentumScrollPhaseEnd);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_FALSE(sim.cursor->isHidden());
}

// "Touch aan" switched off mid-gesture finishes the gesture at once: nothing stays pressed and no
// timer of it fires later. Switched on again, the next touch starts afresh.
TEST_F(PointerSeizerTest, SwitchingTranslationOffEndsTheGestureInProgress) {
    struct Case {
        const char* name;
        std::function<void(SimHIDDevice&)> gesture;
        std::vector<uint32_t> atSwitch;  // what switching off posts
    };
    const Case cases[] = {
        {"drag",
         [this](SimHIDDevice& m) {
             seizer->isScrollEnabled = false;
             report(m, true, 0.3, 0.3);
             report(m, true, 0.4, 0.3);
         },
         {kCGEventLeftMouseUp}},
        {"still press", [this](SimHIDDevice& m) { report(m, true, 0.3, 0.3); }, {}},
        {"hold before its right click",
         [this](SimHIDDevice& m) {
             report(m, true, 0.3, 0.3);
             sim.runLoop->advance(0.4);
         },
         {}},
        {"momentum",
         [this](SimHIDDevice& m) {
             report(m, true, 0.3, 0.3);
             report(m, true, 0.3, 0.35);
             report(m, false, 0.3, 0.35);
             sim.runLoop->advance(0.05);
         },
         {kCGEventScrollWheel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.events->setCurrentLocation({-300, 200});  // on another display
        seizer->isScrollEnabled = true;
        seizer->setTranslationEnabled(true);
        seizer->setActive(true);
        plugDigitizer();
        auto mouse = plugMouse();
        c.gesture(*mouse);
        ASSERT_TRUE(sim.cursor->isHidden());
        sim.events->clearPosted();

        seizer->setTranslationEnabled(false);
        EXPECT_FALSE(seizer->isTranslationEnabled);
        EXPECT_EQ(postedTypes(), c.atSwitch);
        EXPECT_FALSE(sim.cursor->isHidden());
        report(*mouse, false, 0.3, 0.3);
        sim.runLoop->advance(5);
        EXPECT_EQ(postedTypes(), c.atSwitch) << "nothing follows";
        EXPECT_THAT(sim.cursor->warps(), IsEmpty());

        seizer->setTranslationEnabled(true);
        sim.events->clearPosted();
        tap(*mouse, 0.6, 0.6);
        sim.runLoop->advance(5);
        EXPECT_THAT(postedTypes(),
                    ElementsAre(kCGEventMouseMoved, kCGEventLeftMouseDown, kCGEventLeftMouseUp));

        seizer->setActive(false);
        for (const auto& device : sim.hid->pluggedDevices()) sim.hid->unplug(device);
        sim.runLoop->runPending();
        sim.events->clearPosted();
    }
}

}  // namespace
}  // namespace mivu::test
