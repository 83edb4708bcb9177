#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mouse_interface/AbsolutePointerFixture.h"

namespace mivu::test {
namespace {

using platform::BackgroundHiding;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AbsolutePointerCursorTest : public AbsolutePointerFixture {};

TEST_F(AbsolutePointerCursorTest, ATapHidesTheCursorAndReturnsItWhereItWas) {
    startPointer();
    touch(1000, 2000);
    EXPECT_TRUE(sim.cursor->isHidden());
    EXPECT_TRUE(pointer->isCursorHidden());
    lift(1000, 2000);
    advance(0.029);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_TRUE(sim.cursor->isHidden());
    advance(0.002);
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    EXPECT_EQ(sim.events->currentLocation(), kCursorElsewhere);
    EXPECT_FALSE(sim.cursor->isHidden());
    EXPECT_FALSE(pointer->isCursorHidden());
}

TEST_F(AbsolutePointerCursorTest, AfterARightClickOrADragTheCursorReturnsToo) {
    struct Case {
        const char* name;
        void (*gesture)(AbsolutePointerCursorTest& t);
    };
    const Case cases[] = {
        {"right click",
         [](AbsolutePointerCursorTest& t) {
             t.touch(1000, 2000);
             t.advance(1);
             t.lift(1000, 2000);
         }},
        {"drag",
         [](AbsolutePointerCursorTest& t) {
             t.touch(1000, 2000);
             t.advance(0.3);
             t.touch(1000, 2100);
             t.lift(1000, 2100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPointer();
        sim.events->setCurrentLocation(kCursorElsewhere);
        const size_t warpsBefore = sim.cursor->warps().size();
        c.gesture(*this);
        advance(0.031);
        ASSERT_EQ(sim.cursor->warps().size(), warpsBefore + 1);
        EXPECT_EQ(sim.cursor->warps().back(), kCursorElsewhere);
        EXPECT_FALSE(sim.cursor->isHidden());
        pointer.reset();
        sim.hid->unplug(device);
    }
}

// The cursor on the touched display needs no return: it stays hidden at the touched point until
// another mouse moves.
TEST_F(AbsolutePointerCursorTest, ACursorAlreadyOnTheTouchedDisplayIsNotSavedNorWarped) {
    struct Case {
        const char* name;
        platform::Point cursor;
        bool returned;
    };
    const Case cases[] = {
        {"inside", {500, 500}, false},
        {"top left corner", {0, 0}, false},
        {"right edge (outside)", {kMouseRange, 500}, true},
        {"bottom edge (outside)", {500, kMouseRange}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPointer();
        sim.events->setCurrentLocation(c.cursor);
        const size_t warpsBefore = sim.cursor->warps().size();
        tapAt(1000, 2000);
        advance(1);
        EXPECT_EQ(sim.cursor->warps().size(), warpsBefore + (c.returned ? 1 : 0));
        EXPECT_EQ(sim.cursor->isHidden(), !c.returned);
        pointer->showCursor();
        pointer.reset();
        sim.hid->unplug(device);
    }
}

// The display's frame keeps its origin's y negated: a display above the primary one has a
// positive origin y and lies at negative global y.
TEST_F(AbsolutePointerCursorTest, TheTouchedDisplaysRectangleIsItsFrameWithYFlipped) {
    screen->frame = {{0, 1024}, {1280, 1024}};
    screen->nativeResolution = {1280, 1024};
    startPointer();
    sim.events->setCurrentLocation({100, -100});
    tapAt(1000, 2000);
    advance(1);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    sim.events->setCurrentLocation({100, 100});  // on the primary display, below
    tapAt(1000, 2000);
    advance(1);
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(platform::Point{100, 100}));
}

TEST_F(AbsolutePointerCursorTest, ANewPressWithinTheReturnDelayKeepsTheSavedPosition) {
    startPointer();
    tapAt(1000, 2000);
    advance(0.01);
    touch(1200, 2200);
    advance(0.05);  // the first return finds a gesture in progress
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_TRUE(sim.cursor->isHidden());
    lift(1200, 2200);
    advance(0.031);
    // Back to where the cursor was before the first press, not to the first touched point.
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    EXPECT_FALSE(sim.cursor->isHidden());
}

TEST_F(AbsolutePointerCursorTest, WithCursorReturnOffTheCursorIsNeitherHiddenNorMoved) {
    owner->isCursorReturnEnabled = false;
    startPointer();
    tapAt(1000, 2000);
    advance(1);
    EXPECT_EQ(sim.cursor->hideCount(), 0);
    EXPECT_THAT(sim.cursor->warps(), IsEmpty());
    EXPECT_EQ(sim.cursor->backgroundRequests, 0);
}

TEST_F(AbsolutePointerCursorTest, OnlyTheFirstHideAsksToHideInTheBackgroundAndLogsTheAnswer) {
    struct Case {
        BackgroundHiding answer;
        const char* line;
    };
    const Case cases[] = {
        {{BackgroundHiding::Outcome::Set}, "cursor verbergen op achtergrond: aan"},
        {{BackgroundHiding::Outcome::Failed, -268435459},
         "cursor verbergen op achtergrond: fout -268435459"},
        {{BackgroundHiding::Outcome::NotAvailable}, "cursor verbergen: niet beschikbaar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CursorVisibility::resetForTesting();
        sim.cursor->backgroundRequests = 0;
        sim.cursor->backgroundHiding = c.answer;
        startPointer();
        auto second = plugMouse();
        ASSERT_EQ(second->open(platform::kIOHIDOptionsTypeSeizeDevice), platform::kIOReturnSuccess);
        auto other = std::make_shared<AbsolutePointer>(second, kMouseLocation, owner);
        other->start();
        lines.clear();
        tapAt(1000, 2000);
        advance(1);
        tapAt(1000, 2000);
        ASSERT_TRUE(second->sendReport(mouseReport(10, 10, true)));
        ASSERT_TRUE(second->sendReport(mouseReport(10, 10, false)));
        CursorVisibility::allowInBackground();
        advance(1);
        EXPECT_EQ(sim.cursor->backgroundRequests, 1);
        EXPECT_THAT(lines, ElementsAre("2026-12-18T12:47:00Z " + std::string(c.line) + "\n"));
        other.reset();
        pointer.reset();
        sim.hid->unplug(second);
        sim.hid->unplug(device);
    }
}

TEST_F(AbsolutePointerCursorTest, ARealMouseShowingTheCursorLeavesTheReturnToIt) {
    startPointer();
    touch(1000, 2000);
    pointer->showCursor();  // what the seizer does when another mouse moves
    EXPECT_FALSE(sim.cursor->isHidden());
    lift(1000, 2000);
    advance(0.031);
    EXPECT_THAT(sim.cursor->warps(), ElementsAre(kCursorElsewhere));
    EXPECT_EQ(sim.cursor->hideCount(), 0);  // not shown twice
}

// Another mouse moves while the touch still has a claim on the cursor: from then on the cursor
// is that mouse's. Nothing scrolls on under it and nothing warps it back.
TEST_F(AbsolutePointerCursorTest, AnotherMouseMovingTakesTheCursorOverFromTheTouch) {
    struct Case {
        const char* name;
        void (*before)(AbsolutePointerCursorTest& t);  // the touch, up to the real mouse's move
        void (*after)(AbsolutePointerCursorTest& t);   // what the finger does afterwards
        std::vector<std::string> postedAfter;
    };
    const Case cases[] = {
        {"during the momentum of a flick",
         [](AbsolutePointerCursorTest& t) {
             // At 0.50, 0.52 and 0.56 of the range, then released at once.
             t.touch(16384, 16384);
             t.touch(16384, 17039);
             t.touch(16384, 18350);
             t.lift(16384, 18350);
             t.advance(0.1);
         },
         [](AbsolutePointerCursorTest&) {},
         {"scroll 0,0 p0 m3"}},
        {"while the return after a tap is due",
         [](AbsolutePointerCursorTest& t) {
             t.tapAt(1000, 2000);
             t.advance(0.01);
         },
         [](AbsolutePointerCursorTest&) {},
         {}},
        {"while the finger is still down",
         [](AbsolutePointerCursorTest& t) { t.touch(1000, 2000); },
         [](AbsolutePointerCursorTest& t) { t.lift(1000, 2000); },
         {"down 1000,2000 c1", "up 1000,2000 c1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPointer();
        sim.events->setCurrentLocation(kCursorElsewhere);
        const size_t warpsBefore = sim.cursor->warps().size();
        c.before(*this);
        ASSERT_TRUE(sim.cursor->isHidden());
        const size_t postedBefore = sim.events->posted().size();
        pointer->realMouseMoved();  // what the seizer does when another mouse moves
        c.after(*this);
        advance(5);
        EXPECT_EQ(postedSince(postedBefore), c.postedAfter) << "after the move";
        EXPECT_EQ(sim.cursor->warps().size(), warpsBefore);
        EXPECT_FALSE(sim.cursor->isHidden());
        EXPECT_FALSE(sim.runLoop->hasPendingWork());
        unplugPointer();
    }
}

// Only another mouse's movement shows a cursor that the touch left on the touched display; where
// nothing watches for it, a touch does not hide the cursor at all. It is still returned.
TEST_F(AbsolutePointerCursorTest, ATouchHidesTheCursorOnlyWhereAnotherMouseIsWatched) {
    struct Case {
        const char* name;
        bool filter;
        bool tapPermitted;
        bool hidden;
    };
    const Case cases[] = {
        {"running filter", true, true, true},
        {"filter without tap", true, false, false},
        {"no filter", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.eventTap->permitted = c.tapPermitted;
        auto watcher = std::make_shared<NativeEventFilter>();
        watcher->start();
        owner->setEventFilter(c.filter ? watcher : nullptr);
        startPointer();
        sim.events->setCurrentLocation(kCursorElsewhere);
        const size_t warpsBefore = sim.cursor->warps().size();
        touch(1000, 2000);
        EXPECT_EQ(sim.cursor->isHidden(), c.hidden);
        EXPECT_EQ(pointer->isCursorHidden(), c.hidden);
        lift(1000, 2000);
        advance(1);
        EXPECT_EQ(sim.cursor->warps().size(), warpsBefore + 1);
        EXPECT_FALSE(sim.cursor->isHidden());
        unplugPointer();
    }
}

}  // namespace
}  // namespace mivu::test
