#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/CursorVisibility.h"
#include "mouse_interface/EventMarker.h"
#include "mouse_interface/MouseInterfaceDevice.h"
#include "mouse_interface/NativeEventFilter.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/sim/SimPlatform.h"
#include "support/TestData.h"

namespace mivu::test {

inline constexpr uint32_t kMouseLocation = 0x14200000;

// A translator on the 3M mouse interface, seized and started, with an owner that maps it to a
// display as large as the interface's range, so that a raw coordinate is that many points, and
// that has a running event filter. The
// virtual clock starts well after 0 so that the first tap is not counted against "the distant
// past" by accident.
class AbsolutePointerFixture : public ::testing::Test {
  public:
    void SetUp() override {
        setMivuLogClock([] { return int64_t{1797598020}; });  // 2026-12-18 12:47:00 UTC
        setMivuLogSink([this](const std::string& line) { lines.push_back(line); });
        CursorVisibility::resetForTesting();
        sim.runLoop->advance(100);
        screen->frame = {{0, 0}, {kMouseRange, kMouseRange}};
        screen->nativeResolution = {kMouseRange, kMouseRange};
        owner->screenForLocation = [this](int64_t location) {
            ++screenQuestions;
            return location == kMouseLocation ? screen : nullptr;
        };
        sim.events->setCurrentLocation(kCursorElsewhere);
        // Another mouse's movement reaches the owner, so a touch may hide the cursor.
        filter->start();
        owner->setEventFilter(filter);
        lines.clear();
    }
    void TearDown() override {
        pointer.reset();
        AbsolutePointer::setTransitionTrace({});
        setMivuLogSink({});
        setMivuLogClock({});
    }

    std::shared_ptr<platform::sim::SimHIDDevice> plugMouse(
        const std::vector<uint8_t>& descriptor = threeMMouseInterface()) {
        platform::sim::SimDeviceProperties properties;
        properties.locationID = kMouseLocation;
        properties.vendorID = 0x0596;
        properties.productID = 0x0500;
        auto plugged = sim.hid->plugNew(descriptor, properties);
        EXPECT_TRUE(plugged) << plugged.error();
        return *plugged;
    }
    // Seizes the device as the seizer does and starts a translator on it.
    void startPointer() {
        device = plugMouse();
        ASSERT_EQ(device->open(platform::kIOHIDOptionsTypeSeizeDevice), platform::kIOReturnSuccess);
        pointer = std::make_shared<AbsolutePointer>(device, kMouseLocation, owner);
        pointer->start();
        lines.clear();
    }

    // Puts one element with `role` under every point of the touched display.
    std::shared_ptr<platform::sim::SimAccessibilityElement> coverDisplayWith(const char* role) {
        auto element = sim.accessibility->addElement(role);
        sim.accessibility->addHitRegion({{0, 0}, {kMouseRange, kMouseRange}}, element);
        return element;
    }

    // Lets go of the translator and unplugs its device: the next case of a table starts afresh.
    void unplugPointer() {
        pointer.reset();
        sim.hid->unplug(device);
    }

    void touch(int x, int y) { ASSERT_TRUE(device->sendReport(mouseReport(x, y, true))); }
    void lift(int x, int y) { ASSERT_TRUE(device->sendReport(mouseReport(x, y, false))); }
    void tapAt(int x, int y) {
        touch(x, y);
        lift(x, y);
    }
    void advance(double seconds) { sim.runLoop->advance(seconds); }

    // The posted events, one line each: "moved 100,200"; "down 100,200 c1" (c: the click state,
    // when set); "rdown"/"rup" for the right button; "scroll dy,dx p<phase> m<momentum phase>"
    // with the wheel values. Fails the test for an event without the own-event marker.
    std::vector<std::string> posted() const {
        std::vector<std::string> out;
        for (const auto& record : sim.events->posted()) out.push_back(describe(record.event));
        return out;
    }
    std::vector<std::string> postedSince(size_t first) const {
        std::vector<std::string> all = posted();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
    static std::string describe(const platform::EventRecord& event) {
        EXPECT_EQ(event.integerValueField(platform::kCGEventSourceUserData), mivuEventMarker)
            << "event of type " << event.type << " without the marker";
        using namespace platform;
        if (event.type == kCGEventScrollWheel) {
            return "scroll " +
                   std::to_string(event.integerValueField(kCGScrollWheelEventDeltaAxis1)) + "," +
                   std::to_string(event.integerValueField(kCGScrollWheelEventDeltaAxis2)) + " p" +
                   std::to_string(event.integerValueField(kCGScrollWheelEventScrollPhase)) + " m" +
                   std::to_string(event.integerValueField(kCGScrollWheelEventMomentumPhase));
        }
        std::string name;
        switch (event.type) {
            case kCGEventMouseMoved:
                name = "moved";
                break;
            case kCGEventLeftMouseDown:
                name = "down";
                break;
            case kCGEventLeftMouseUp:
                name = "up";
                break;
            case kCGEventLeftMouseDragged:
                name = "dragged";
                break;
            case kCGEventRightMouseDown:
                name = "rdown";
                break;
            case kCGEventRightMouseUp:
                name = "rup";
                break;
            default:
                name = "type" + std::to_string(event.type);
        }
        char where[64];
        std::snprintf(where, sizeof where, " %g,%g", event.location.x, event.location.y);
        name += where;
        if (event.integerFields.count(kCGMouseEventClickState))
            name += " c" + std::to_string(event.integerValueField(kCGMouseEventClickState));
        return name;
    }

    // The cursor is on another display (left of the touched one) until a test moves it.
    static constexpr platform::Point kCursorElsewhere{-500, 300};

    platform::sim::SimPlatform sim;
    std::shared_ptr<PXMScreen> screen = std::make_shared<PXMScreen>();
    std::shared_ptr<NativeEventFilter> filter = std::make_shared<NativeEventFilter>();
    std::shared_ptr<PointerSeizer> owner = std::make_shared<PointerSeizer>();
    std::shared_ptr<platform::sim::SimHIDDevice> device;
    std::shared_ptr<AbsolutePointer> pointer;
    std::vector<std::string> lines;
    int screenQuestions = 0;
};

}  // namespace mivu::test
