/*
 * Checks on a whole SimPlatform that cursor hides are counted and that a warp moves the event
 * facility's pointer.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimPlatform.h"

namespace mivu::platform::sim {
namespace {

TEST(SimCursorTest, HidesNestAndAShowWhileShownDoesNothing) {
    SimPlatform platform;
    // A show while visible must not be saved up: if it took the count to -1, two hides would reach
    // 1 and the first show after them would already reveal the cursor.
    platform.cursor->show();
    platform.cursor->hide();
    platform.cursor->hide();
    platform.cursor->show();
    EXPECT_TRUE(platform.cursor->isHidden());
    platform.cursor->show();
    EXPECT_FALSE(platform.cursor->isHidden());
    platform.cursor->hide();
    EXPECT_TRUE(platform.cursor->isHidden());
}

TEST(SimCursorTest, WarpMovesThePointerWithoutPostingAnEvent) {
    SimPlatform platform;
    services().cursor->warp({640, 480});
    EXPECT_EQ(platform.events->currentLocation(), (Point{640, 480}));
    EXPECT_EQ(platform.events->createEvent().location, (Point{640, 480}));
    EXPECT_TRUE(platform.events->posted().empty());
    EXPECT_EQ(platform.cursor->warps(), (std::vector<Point>{{640, 480}}));
}

}  // namespace
}  // namespace mivu::platform::sim
