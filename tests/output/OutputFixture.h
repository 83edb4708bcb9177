/*
 * Puts a simulated platform under the output tests and gives readable failure messages and case
 * names. The simulated displays and events are both built on one run loop, which tests advance by
 * hand instead of waiting. OutputTest installs the three before each test body and removes them
 * afterwards, resetting the cursor singleton at both ends.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "output/PXMCursorUtilities.h"
#include "platform/Events.h"
#include "platform/Services.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimEvents.h"
#include "platform/sim/SimRunLoop.h"

namespace mivu::platform {

// Readable failure messages for geometry and posted events.
inline void PrintTo(const Point& point, std::ostream* out) {
    *out << toString(point);
}
inline void PrintTo(const Size& size, std::ostream* out) {
    *out << toString(size);
}
inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << toString(rect);
}

inline void PrintTo(const EventRecord& event, std::ostream* out) {
    *out << "{type " << event.type << " at " << toString(event.location);
    // Tests whether a button is present, not its value, so button 0 is still printed.
    if (event.mouseButton) *out << " button " << *event.mouseButton;
    if (event.flags) *out << " flags " << *event.flags;
    if (event.scrollUnit) *out << " unit " << *event.scrollUnit;
    // The prefix keeps the two field tables apart: integer field 1 holding 2 prints as " i1=2", a
    // double field as " d1=...".
    for (auto [field, value] : event.integerFields) *out << " i" << field << "=" << value;
    for (auto [field, value] : event.doubleFields) *out << " d" << field << "=" << value;
    *out << "}";
}

}  // namespace mivu::platform

namespace mivu::test {

// Names parameterised cases by their `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
        // GoogleTest accepts only letters and digits here, and the names must be unique within one
        // instantiation.
        return tested.param.name;
    }
};

// The simulated run loop, displays and events installed as the platform, and a fresh shared
// cursor-utilities instance for every test.
class OutputTest : public ::testing::Test {
  protected:
    // Must stay declared before the displays and events, whose initialisers take this pointer.
    std::shared_ptr<platform::sim::SimRunLoop> runLoop =
        std::make_shared<platform::sim::SimRunLoop>();
    std::shared_ptr<platform::sim::SimDisplayFacility> displays =
        std::make_shared<platform::sim::SimDisplayFacility>(runLoop);
    std::shared_ptr<platform::sim::SimEventFacility> events =
        std::make_shared<platform::sim::SimEventFacility>(runLoop);

    void SetUp() override {
        platform::Services services;
        services.runLoop = runLoop;
        services.displays = displays;
        services.events = events;
        platform::install(services);
        PXMCursorUtilities::resetSharedInstance();
    }

    void TearDown() override {
        // Resets while the simulated services are still installed; uninstalling comes last.
        PXMCursorUtilities::resetSharedInstance();
        platform::uninstall();
    }
};

}  // namespace mivu::test
