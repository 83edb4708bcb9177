#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mouse_interface/AbsolutePointerFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AbsolutePointerTest : public AbsolutePointerFixture {};

// The digitizer collection of the same 3M descriptor (bytes 78 to the end), as an interface of its
// own: its X and Y come first among its Generic Desktop elements, and it has no button 1.
std::vector<uint8_t> threeMDigitizerInterface() {
    std::vector<uint8_t> bytes = realDescriptor("3m_0596_0500.rdesc.txt");
    return {bytes.begin() + 78, bytes.end()};
}

TEST_F(AbsolutePointerTest, ConstructionLogsTheElementsItFound) {
    struct Case {
        const char* name;
        std::vector<uint8_t> descriptor;
        bool elementsUnavailable;
        const char* line;
    };
    const Case cases[] = {
        {"3M mouse interface", threeMMouseInterface(), false,
         "2026-12-18T12:47:00Z muisdeel elementen: x=32767 y=32767 knop=true\n"},
        {"3M digitizer", threeMDigitizerInterface(), false,
         "2026-12-18T12:47:00Z muisdeel elementen: x=32767 y=32767 knop=false\n"},
        {"no element list", threeMMouseInterface(), true,
         "2026-12-18T12:47:00Z muisdeel elementen: x=-1 y=-1 knop=false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        auto mouse = plugMouse(c.descriptor);
        mouse->setElementsUnavailable(c.elementsUnavailable);
        AbsolutePointer translator(mouse, kMouseLocation, owner);
        EXPECT_THAT(lines, ElementsAre(c.line));
        sim.hid->unplug(mouse);
    }
}

TEST_F(AbsolutePointerTest, StartedTranslatorTurnsReportsIntoEventsWithTheMarker) {
    startPointer();
    tapAt(1000, 2000);
    EXPECT_THAT(posted(), ElementsAre("moved 1000,2000", "down 1000,2000 c1", "up 1000,2000 c1"));
}

TEST_F(AbsolutePointerTest, ReportsBeforeStartAreNotHandled) {
    device = plugMouse();
    ASSERT_EQ(device->open(platform::kIOHIDOptionsTypeSeizeDevice), platform::kIOReturnSuccess);
    pointer = std::make_shared<AbsolutePointer>(device, kMouseLocation, owner);
    tapAt(1000, 2000);
    EXPECT_THAT(posted(), IsEmpty());
}

TEST_F(AbsolutePointerTest, StopDuringADragReleasesTheButtonAtTheLastPointAndClosesTheDevice) {
    startPointer();
    coverDisplayWith("AXToolbar");
    touch(1000, 2000);
    touch(1000, 2050);  // past the move threshold on nothing scrollable: a drag
    ASSERT_TRUE(pointer->isCursorHidden());
    const int opensBefore = device->openCount();
    pointer->stop();
    EXPECT_THAT(postedSince(3), ElementsAre("up 1000,2050 c1"));
    EXPECT_FALSE(pointer->isCursorHidden());
    EXPECT_FALSE(sim.cursor->isHidden());
    EXPECT_EQ(device->openCount(), opensBefore - 1);
    // Reports no longer arrive, and the hold timer is gone.
    EXPECT_FALSE(device->sendReport(mouseReport(1000, 2100, true)));
    advance(2);
    EXPECT_EQ(posted().size(), 4u);
}

// Unplugging during a drag must not leave the left button down in the system, nor the cursor
// hidden; the device is gone and is left alone.
TEST_F(AbsolutePointerTest, AbandonDuringADragReleasesTheButtonAndShowsTheCursor) {
    startPointer();
    coverDisplayWith("AXToolbar");
    touch(1000, 2000);
    touch(1000, 2050);
    touch(1030, 2080);
    const int opensBefore = device->openCount();
    pointer->abandon();
    EXPECT_THAT(postedSince(4), ElementsAre("up 1030,2080 c1"));
    EXPECT_FALSE(sim.cursor->isHidden());
    EXPECT_EQ(device->openCount(), opensBefore);
    advance(2);  // no hold timer, no right click
    EXPECT_EQ(posted().size(), 5u);
}

TEST_F(AbsolutePointerTest, AbandonDuringMomentumEndsTheMomentum) {
    startPointer();
    touch(1000, 2000);
    touch(1000, 2020);
    touch(1000, 2040);
    lift(1000, 2040);  // at once: a flick
    advance(0.05);
    ASSERT_THAT(postedSince(4),
                ElementsAre("scroll 19,0 p0 m1", "scroll 18,0 p0 m2", "scroll 17,0 p0 m2"));
    pointer->abandon();
    EXPECT_THAT(postedSince(7), ElementsAre("scroll 0,0 p0 m3"));
    EXPECT_FALSE(sim.cursor->isHidden());
    advance(2);
    EXPECT_EQ(posted().size(), 8u);
}

TEST_F(AbsolutePointerTest, ShowCursorShowsOnlyACursorThisTranslatorHid) {
    startPointer();
    pointer->showCursor();
    EXPECT_EQ(sim.cursor->hideCount(), 0);
    touch(1000, 2000);
    ASSERT_TRUE(pointer->isCursorHidden());
    ASSERT_EQ(sim.cursor->hideCount(), 1);
    pointer->showCursor();
    pointer->showCursor();
    EXPECT_FALSE(pointer->isCursorHidden());
    EXPECT_EQ(sim.cursor->hideCount(), 0);
}

}  // namespace
}  // namespace mivu::test
