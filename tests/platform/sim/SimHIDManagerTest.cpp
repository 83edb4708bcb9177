/*
 * Checks how a HID manager on the simulated facility picks devices, opens and closes them, and
 * reports their arrival and removal. Opening a manager, plugging and unplugging change the devices
 * at once, while the callbacks wait for the next turn of the shared loop, so the tests assert
 * device state first and recorded calls after runPending. Watched keeps arrivals and removals in a
 * single list, so their relative order is checked too. The later tests cover several openers of
 * one device, a manager destroyed with reports pending, and the facility's access state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimHIDFixture.h"

namespace mivu::platform::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A manager with its callbacks recorded in arrival order.
struct Watched {
    // The defaulted equality lets ElementsAre and EXPECT_EQ compare records by flag and device
    // address. The pointer does not own the device; the tests hold the shared_ptr that keeps it
    // alive.
    struct Call {
        bool matched;  // false: removal
        HIDDevice* device;
        bool operator==(const Call&) const = default;
    };

    // Criteria and callbacks are set before any open, so no report can precede the recording. The
    // callbacks capture this, so a Watched must stay at the address where it was built.
    Watched(SimHIDFacility& facility, std::vector<HIDUsagePair> criteria)
        : manager(facility.createManager()) {
        manager->setDeviceMatching(std::move(criteria));
        manager->registerDeviceMatchingCallback(record(true));
        manager->registerDeviceRemovalCallback(record(false));
    }
    // Serves both registrations: the flag is fixed when the callback is made and tells arrivals
    // from removals in the list. Result and sender are checked on each call, so the tests need
    // only look at calls.
    HIDManager::DeviceCallback record(bool matched) {
        return [this, matched](IOReturn result, HIDManager* sender, const HIDDeviceRef& device) {
            EXPECT_EQ(result, kIOReturnSuccess);
            EXPECT_EQ(sender, manager.get());
            calls.push_back({matched, device.get()});
        };
    }

    // Declared before calls and therefore destroyed after it, so the recording relies on a manager
    // making no callbacks while it is being destroyed.
    std::unique_ptr<HIDManager> manager;
    std::vector<Call> calls;
};

Watched::Call matched(const std::shared_ptr<SimHIDDevice>& device) {
    return {true, device.get()};
}
Watched::Call removed(const std::shared_ptr<SimHIDDevice>& device) {
    return {false, device.get()};
}

// Turns owning references into plain addresses, in the same order, so that a device list can be
// compared with get() of the devices a test plugged in.
std::vector<HIDDevice*> raw(const std::vector<HIDDeviceRef>& devices) {
    std::vector<HIDDevice*> pointers;
    for (const auto& device : devices) pointers.push_back(device.get());
    return pointers;
}

class SimHIDManagerTest : public SimHIDFixture {};

// Runs each criteria list against a touch screen and a mouse. A device must be opened and reported
// when it matches and left alone otherwise; an empty list matches both.
TEST_F(SimHIDManagerTest, DeviceMatchesWhenAnyOfItsUsagePairsIsACriterion) {
    struct Case {
        const char* name;
        std::vector<HIDUsagePair> criteria;
        bool touchscreenMatches;
        bool mouseMatches;
    };
    // The 3M descriptor also has a Pointer collection, so the pointer criterion picks the touch
    // screen as well. Usage 0x02 on the digitizer page must not match the mouse, which has 0x02 on
    // the generic desktop page: page and usage count together.
    const std::vector<Case> cases = {
        {"touch screen", {kTouchScreen}, true, false},
        {"mouse or pointer", {kMouse, kPointer}, true, true},
        {"mouse only", {kMouse}, false, true},
        {"touch pad", {{kDigitizers, 0x05}}, false, false},
        {"same usage, other page", {{kDigitizers, 0x02}}, false, false},
        {"everything", {}, true, true},
    };
    for (const Case& c : cases) {
        // A new facility for each case starts with no devices and no other managers, so an open
        // count of 1 can only come from this case's manager. The loop is shared, hence the
        // runPending before the case ends.
        SimHIDFacility bus(loop);
        auto touchscreen = bus.plugNew(mivu::test::realDescriptor(k3M), {});
        auto mouse = bus.plugNew(kBootMouse, {});
        ASSERT_TRUE(touchscreen && mouse);
        Watched watched(bus, c.criteria);
        watched.manager->open(kIOHIDOptionsTypeNone);
        loop->runPending();

        // Built in plug order, touch screen first, because the comparison is sensitive to order.
        std::vector<Watched::Call> expected;
        if (c.touchscreenMatches) expected.push_back(matched(*touchscreen));
        if (c.mouseMatches) expected.push_back(matched(*mouse));
        EXPECT_EQ(watched.calls, expected) << c.name;
        EXPECT_EQ((*touchscreen)->openCount(), c.touchscreenMatches ? 1 : 0) << c.name;
        EXPECT_EQ((*mouse)->openCount(), c.mouseMatches ? 1 : 0) << c.name;
    }
}

TEST_F(SimHIDManagerTest, OpenReportsThePresentDevicesInPlugOrderOnTheNextTurn) {
    auto first = plug(k3M, at(1));
    auto mouse = plugBytes(kBootMouse, at(1));
    auto second = plug("Cypress_04b4_c001.rdesc.txt", at(2));
    Watched watched(facility, {kTouchScreen});
    // Setting criteria is not enough: the list stays empty until the manager is opened.
    EXPECT_THAT(watched.manager->copyDevices(), IsEmpty());

    EXPECT_EQ(watched.manager->open(kIOHIDOptionsTypeNone), kIOReturnSuccess);
    // Between open and the next turn the matching devices are already listed and opened, but
    // nothing has been reported. Code that reacts to the callback can therefore find the device
    // open.
    EXPECT_THAT(watched.calls, IsEmpty());
    EXPECT_THAT(raw(watched.manager->copyDevices()), ElementsAre(first.get(), second.get()));
    EXPECT_EQ(first->openCount(), 1);
    EXPECT_EQ(mouse->openCount(), 0);

    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(first), matched(second)));
}

// Follows one open manager through a plug and an unplug. The mouse plugged in between matches no
// criterion and must leave no trace in the calls.
TEST_F(SimHIDManagerTest, DevicesPluggedOrUnpluggedWhileOpenAreReported) {
    auto first = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    loop->runPending();

    auto later = plug("Cypress_04b4_c001.rdesc.txt", at(2));
    plugBytes(kBootMouse);
    // Checked before the loop turns: a matching newcomer is opened as it is plugged in, and only
    // its report waits.
    EXPECT_EQ(later->openCount(), 1);
    loop->runPending();
    facility.unplug(first);
    // Unplugging also acts at once: the device loses its open and leaves the list, while the
    // removal is still to be reported.
    EXPECT_FALSE(first->isPluggedIn());
    EXPECT_EQ(first->openCount(), 0);
    EXPECT_THAT(raw(watched.manager->copyDevices()), ElementsAre(later.get()));
    loop->runPending();

    EXPECT_THAT(watched.calls, ElementsAre(matched(first), matched(later), removed(first)));
}

TEST_F(SimHIDManagerTest, ClosingStopsTheCallbacksAndClosesItsDevices) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    loop->runPending();
    ASSERT_THAT(watched.calls, ElementsAre(matched(device)));

    EXPECT_EQ(watched.manager->close(), kIOReturnSuccess);
    EXPECT_EQ(device->openCount(), 0);
    EXPECT_THAT(watched.manager->copyDevices(), IsEmpty());
    // One arrival and one removal after the close: neither may be reported, even though the
    // removed device had been reported as matched before.
    auto later = plug(k3M, at(2));
    facility.unplug(device);
    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(device)));
    EXPECT_EQ(later->openCount(), 0);
    // A second close has nothing to undo and says so with an error instead of success.
    EXPECT_EQ(watched.manager->close(), kIOReturnNotOpen);
}

// The match is queued by open but not yet delivered when close comes, so the turn that follows
// must find nothing to call.
TEST_F(SimHIDManagerTest, ClosingBeforeTheNextTurnDropsThePendingReports) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    watched.manager->close();
    loop->runPending();
    EXPECT_THAT(watched.calls, IsEmpty());
}

// The first session reports both devices and the second reports only the one still present, which
// gives three matches and no removal. A listener therefore cannot count on a removal for each
// match once the manager has been closed.
TEST_F(SimHIDManagerTest, RemovalPendingWhenTheManagerIsReopenedIsDropped) {
    auto device = plug(k3M, at(1));
    auto stays = plug(k3M, at(2));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    loop->runPending();
    facility.unplug(device);
    watched.manager->close();
    watched.manager->open(kIOHIDOptionsTypeSeizeDevice);
    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(device), matched(stays), matched(stays)));
}

// Unplugging before the turn cancels the match and adds no removal, so a listener never hears of a
// removal without the arrival before it.
TEST_F(SimHIDManagerTest, DeviceGoneBeforeItWasReportedIsNeverReported) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    facility.unplug(device);
    loop->runPending();
    EXPECT_THAT(watched.calls, IsEmpty());
}

// Reports belong to one opening. Closing before the turn drops the first opening's report, so two
// openings give one call; closing after the turn and opening again gives a second. The seize state
// follows the options of the latest opening.
TEST_F(SimHIDManagerTest, ReopeningReportsEachDeviceOnceWithTheNewOptions) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeSeizeDevice);
    EXPECT_TRUE(device->isSeized());
    watched.manager->close();
    EXPECT_FALSE(device->isSeized());
    watched.manager->open(kIOHIDOptionsTypeNone);
    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(device)));
    EXPECT_FALSE(device->isSeized());
    EXPECT_EQ(device->openCount(), 1);

    watched.manager->close();
    watched.manager->open(kIOHIDOptionsTypeSeizeDevice);
    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(device), matched(device)));
    EXPECT_TRUE(device->isSeized());
}

// No loop turn is needed: the options given to open are kept and applied as the device is plugged
// in.
TEST_F(SimHIDManagerTest, DevicePluggedInLaterIsOpenedWithTheManagersOptions) {
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeSeizeDevice);
    auto device = plug(k3M, at(1));
    EXPECT_TRUE(device->isSeized());
}

TEST_F(SimHIDManagerTest, OpeningAnOpenManagerChangesNothing) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    // Returns success, yet the seize option is ignored and no second open or report follows. To
    // change the options, a manager has to be closed first.
    EXPECT_EQ(watched.manager->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    loop->runPending();
    EXPECT_THAT(watched.calls, ElementsAre(matched(device)));
    EXPECT_EQ(device->openCount(), 1);
    EXPECT_FALSE(device->isSeized());
}

TEST_F(SimHIDManagerTest, SeveralOpenManagersEachReportTheirDevices) {
    auto touchscreen = plug(k3M, at(1));
    auto mouse = plugBytes(kBootMouse, at(1));
    Watched touch(facility, {kTouchScreen});
    Watched pointers(facility, {kMouse, kPointer});
    Watched closed(facility, {});
    touch.manager->open(kIOHIDOptionsTypeNone);
    pointers.manager->open(kIOHIDOptionsTypeNone);
    loop->runPending();
    // Two, because the touch screen's Pointer collection also satisfies the second manager. The
    // third manager would match everything but is never opened, so it adds nothing.
    EXPECT_EQ(touchscreen->openCount(), 2);

    // The pointer seizer's path: a matched mouse interface opened again to seize it.
    ASSERT_EQ(mouse->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
    EXPECT_TRUE(mouse->isSeized());
    facility.unplug(touchscreen);
    facility.unplug(mouse);
    loop->runPending();

    EXPECT_THAT(touch.calls, ElementsAre(matched(touchscreen), removed(touchscreen)));
    EXPECT_THAT(pointers.calls, ElementsAre(matched(touchscreen), matched(mouse),
                                            removed(touchscreen), removed(mouse)));
    EXPECT_THAT(closed.calls, IsEmpty());
}

// The exclusive-access switch reopens the touch path's manager without the seize option while
// the mouse-interface driver still seizes the same interface (the 3M's first interface has a
// pointer collection too); then the driver lets go and its manager closes.
TEST_F(SimHIDManagerTest, ManagerThatClosesUndoesOnlyItsOwnOpen) {
    auto device = plug(k3M, at(1));
    Watched touch(facility, {kTouchScreen});
    Watched pointers(facility, {kMouse, kPointer});
    // Four opens are made here: touch seizing, pointers, the direct one, and touch again without
    // seizing. Three are undone, by touch, the direct close and pointers, which leaves the count
    // of 1 at the end.
    touch.manager->open(kIOHIDOptionsTypeSeizeDevice);
    pointers.manager->open(kIOHIDOptionsTypeNone);
    ASSERT_EQ(device->open(kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);

    touch.manager->close();
    touch.manager->open(kIOHIDOptionsTypeNone);
    EXPECT_TRUE(device->isSeized()) << "the driver's open is in force";
    ASSERT_EQ(device->close(), kIOReturnSuccess);
    EXPECT_FALSE(device->isSeized());
    pointers.manager->close();
    EXPECT_FALSE(device->isSeized());
    EXPECT_EQ(device->openCount(), 1) << "the touch path's open";
    // A direct close cannot take away a manager's open, even though the device is still open.
    EXPECT_EQ(device->close(), kIOReturnNotOpen) << "no direct open is left to undo";
}

TEST_F(SimHIDManagerTest, DestroyedManagerClosesItsDevicesAndCallsNothing) {
    auto device = plug(k3M, at(1));
    auto watched = std::make_unique<Watched>(facility, std::vector<HIDUsagePair>{kTouchScreen});
    // Kept outside the Watched, whose own list is gone after the reset, so that it can still be
    // read at the end.
    int calls = 0;
    watched->manager->registerDeviceMatchingCallback(
        [&](IOReturn, HIDManager*, const HIDDeviceRef&) { ++calls; });
    watched->manager->open(kIOHIDOptionsTypeNone);
    watched.reset();
    EXPECT_EQ(device->openCount(), 0);
    // This turn would deliver the match queued by open; the turn after the unplug would deliver a
    // removal.
    loop->runPending();
    facility.unplug(device);
    loop->runPending();
    EXPECT_EQ(calls, 0);
}

TEST_F(SimHIDManagerTest, ReplacedCallbackIsTheOneCalled) {
    auto device = plug(k3M, at(1));
    Watched watched(facility, {kTouchScreen});
    watched.manager->open(kIOHIDOptionsTypeNone);
    // The callback is replaced after the match was queued but before it is delivered. The new one
    // is called, so the callback is looked up at delivery, not when the device is found.
    int replacement = 0;
    watched.manager->registerDeviceMatchingCallback(
        [&](IOReturn, HIDManager*, const HIDDeviceRef&) { ++replacement; });
    loop->runPending();
    EXPECT_EQ(replacement, 1);
    EXPECT_THAT(watched.calls, IsEmpty());
}

TEST_F(SimHIDManagerTest, AccessIsConfigurableAndRequestsAreCounted) {
    EXPECT_EQ(facility.checkAccess(), HIDAccess::Granted);
    facility.setAccess(HIDAccess::Denied);
    EXPECT_FALSE(facility.requestAccess());
    EXPECT_EQ(facility.checkAccess(), HIDAccess::Denied);
    facility.setAccess(HIDAccess::Unknown);
    facility.setGrantOnRequest(true);
    EXPECT_TRUE(facility.requestAccess());
    EXPECT_EQ(facility.checkAccess(), HIDAccess::Granted);
    // Both the refused and the granted request count; the three calls of checkAccess do not.
    EXPECT_EQ(facility.accessRequests(), 2);
}

}  // namespace
}  // namespace mivu::platform::sim::test
