#include "engine/PXMTouch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mivu {
namespace {

TEST(PXMTouchTest, StartsAsABeganTouchOnTheSurface) {
    PXMTouch touch(7, 0x01100000);
    EXPECT_EQ(touch.phase, PXMTouchPhaseBegan);
    EXPECT_EQ(touch.previousPhase, PXMTouchPhaseBegan);
    EXPECT_TRUE(touch.isOnSurface);
    EXPECT_FALSE(touch.confidenceFlag);
    EXPECT_TRUE(touch.isActive());
    EXPECT_NE(touch.uuid, PXMTouch(7, 0x01100000).uuid);
}

TEST(PXMTouchTest, TrajectoryAndItsSign) {
    PXMTouch touch(1, 0);
    touch.setLocation({0.5, 0.5});
    touch.setLocation({0.25, 0.5});
    EXPECT_EQ(touch.trajectory(), (platform::Point{-0.25, 0}));
    EXPECT_EQ(touch.trajectorySign(), (platform::Point{-1, 0}));
    touch.setLocation({std::numeric_limits<double>::quiet_NaN(), 0.75});
    auto sign = touch.trajectorySign();
    EXPECT_EQ(sign.x, 0);
    EXPECT_EQ(sign.y, 1);
}

TEST(PXMTouchTest, PhaseChangesKeepThePreviousPhase) {
    PXMTouch touch(1, 0);
    touch.setPhase(PXMTouchPhaseMoved);
    touch.setPhase(PXMTouchPhaseMoved);
    EXPECT_EQ(touch.previousPhase, PXMTouchPhaseMoved);
    touch.setPhase(PXMTouchPhaseEnded);
    EXPECT_EQ(touch.previousPhase, PXMTouchPhaseMoved);
    EXPECT_FALSE(touch.isActive());
    touch.setPhase(PXMTouchPhaseCancelled);
    EXPECT_FALSE(touch.isActive());
}

TEST(PXMTouchTest, DebugDescriptionNamesPhases) {
    PXMTouch touch(12, 0);
    touch.setLocation({0.5, 0.1});
    touch.isOnSurface = false;
    touch.setPhase(32);
    EXPECT_EQ(touch.debugDescription(),
              "Touch 12: Location: {0.5, 0.10000000000000001} Phase:Phase 32  OnSurface:0");
    touch.setPhase(PXMTouchPhaseCancelled);
    EXPECT_EQ(touch.debugDescription(),
              "Touch 12: Location: {0.5, 0.10000000000000001} Phase:Cancelled  OnSurface:0");
}

TEST(PXMTouchTest, OrdersByContactIdentifier) {
    EXPECT_EQ(PXMTouch(1, 0).compareWithAnotherTouch(PXMTouch(3, 0)), -1);
    EXPECT_EQ(PXMTouch(3, 0).compareWithAnotherTouch(PXMTouch(3, 9)), 0);
    EXPECT_EQ(PXMTouch(4, 0).compareWithAnotherTouch(PXMTouch(3, 0)), 1);
}

}  // namespace
}  // namespace mivu
