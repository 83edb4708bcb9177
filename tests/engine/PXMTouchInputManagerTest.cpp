#include <gtest/gtest.h>
#include <ostream>

#include "engine/EngineFixture.h"

namespace mivu::test {
namespace {

TEST_F(EngineTest, FingerLifecycleFromBeganToRemoval) {
    frame({{1, 0.5, 0.5}});
    auto touch = engine->findTouchWithID(1, kLocation, false);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->phase, PXMTouchPhaseBegan);

    runLoop->advance(0.01);
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(touch->phase, PXMTouchPhaseStationary);
    runLoop->advance(0.01);
    frame({{1, 0.6, 0.5}});
    EXPECT_EQ(touch->phase, PXMTouchPhaseMoved);
    runLoop->advance(0.01);
    frame({{1, 0.6, 0.5, false}});
    EXPECT_EQ(touch->phase, PXMTouchPhaseEnded);
    EXPECT_EQ(delegate->touchesChanged, 4);

    runLoop->advance(0.49);
    EXPECT_EQ(engine->touchSet.size(), 1u);
    runLoop->advance(0.011);
    EXPECT_TRUE(engine->touchSet.empty());
    EXPECT_EQ(delegate->touchesChanged, 5);
    touch.reset();
    EXPECT_TRUE(engine->cursorTouch.expired()) << "the set held the last reference";
}

struct MissedFramesCase {
    int64_t errorResistance;
    int framesSurvived;
    friend void PrintTo(const MissedFramesCase& c, std::ostream* out) {
        *out << "error resistance " << c.errorResistance;
    }
};

class MissedFramesTest : public EngineTest,
                         public ::testing::WithParamInterface<MissedFramesCase> {};

TEST_P(MissedFramesTest, ContactMissingTooLongIsCancelled) {
    engine->errorResistance = GetParam().errorResistance;
    frame({{1, 0.2, 0.2}, {2, 0.8, 0.8}});
    auto missing = engine->findTouchWithID(2, kLocation, false);
    for (int i = 0; i < GetParam().framesSurvived; ++i) {
        frame({{1, 0.2, 0.2}});
        EXPECT_TRUE(missing->isActive()) << "after missed frame " << i + 1;
    }
    frame({{1, 0.2, 0.2}});
    EXPECT_EQ(missing->phase, PXMTouchPhaseCancelled);
    EXPECT_TRUE(engine->findTouchWithID(1, kLocation, false)->isActive());
    runLoop->advance(0.5);
    EXPECT_FALSE(engine->findTouchWithID(2, kLocation, true));
}

INSTANTIATE_TEST_SUITE_P(ErrorResistance, MissedFramesTest,
                         ::testing::Values(MissedFramesCase{0, 0}, MissedFramesCase{2, 2},
                                           MissedFramesCase{4, 4}));

TEST_F(EngineTest, ReusedContactIdentifierStartsANewTouch) {
    frame({{5, 0.3, 0.3}});
    frame({{5, 0.3, 0.3, false}});
    auto ended = engine->findTouchWithID(5, kLocation, true);
    runLoop->advance(0.2);
    frame({{5, 0.4, 0.4}});
    auto reborn = engine->findTouchWithID(5, kLocation, false);
    ASSERT_TRUE(reborn);
    EXPECT_NE(reborn->uuid, ended->uuid);
    EXPECT_EQ(reborn->phase, PXMTouchPhaseBegan);
    EXPECT_EQ(engine->touchSet.size(), 2u);
    runLoop->advance(0.31);
    ASSERT_EQ(engine->touchSet.size(), 1u);
    EXPECT_EQ(engine->touchSet.front()->uuid, reborn->uuid);
}

struct OriginCase {
    bool ignoreOrigin;
    double x, y;
    bool expectTouch;
    friend void PrintTo(const OriginCase& c, std::ostream* out) {
        *out << (c.ignoreOrigin ? "ignoring" : "keeping") << " the origin, touch at " << c.x << ","
             << c.y;
    }
};

class OriginTouchTest : public EngineTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginTouchTest, OriginUpdatesAreDroppedOnlyWhenAsked) {
    engine->ignoreOriginTouches = GetParam().ignoreOrigin;
    engine->updateTouch(1, kLocation, {GetParam().x, GetParam().y}, true, true);
    EXPECT_EQ(engine->touchSet.size(), GetParam().expectTouch ? 1u : 0u);
    EXPECT_EQ(delegate->touchesChanged, GetParam().expectTouch ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Origin, OriginTouchTest,
                         ::testing::Values(OriginCase{true, 0, 0, false},
                                           OriginCase{true, 0, 0.001, true},
                                           OriginCase{false, 0, 0, true}));

TEST_F(EngineTest, CursorTouchIsNotHandedOverToASecondFinger) {
    frame({{1, 0.2, 0.2}});
    auto first = engine->findTouchWithID(1, kLocation, false);
    frame({{1, 0.2, 0.2}, {2, 0.6, 0.6}});
    EXPECT_EQ(engine->cursorTouch.lock(), first);
    frame({{1, 0.2, 0.2, false}, {2, 0.6, 0.6}});
    EXPECT_EQ(engine->cursorTouch.lock(), first);
    EXPECT_FALSE(first->isActive());
    frame({{2, 0.6, 0.6}, {3, 0.1, 0.9}});
    EXPECT_EQ(engine->cursorTouch.lock(), engine->findTouchWithID(3, kLocation, false));
}

// On the 527 x 296 mm display: the phase follows each frame's step against the 0.1 mm jitter
// tolerance; the rest lasts through steps within 1.5 mm of where it began, and the tap within
// 5 mm of where the finger landed.
TEST_F(EngineTest, RestingIsMeasuredInMillimetresOnTheMappedDisplay) {
    engine->holdDuration = 1;  // the rest outlasts the test
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.1);
    // 0.0001 of 527 mm is 0.05 mm: below the tolerance.
    frame({{1, 0.5001, 0.5}});
    auto touch = engine->findTouchWithID(1, kLocation, false);
    EXPECT_EQ(touch->phase, PXMTouchPhaseStationary);
    EXPECT_EQ(engine->cursorTouchStationarySinceDate(), 0.1);
    EXPECT_TRUE(engine->cursorTouchQualifiedForTap());

    runLoop->advance(0.1);
    // 0.0004 of 296 mm is 0.118 mm: a Moved frame, but noise to the rest and the tap.
    frame({{1, 0.5001, 0.5004}});
    EXPECT_EQ(touch->phase, PXMTouchPhaseMoved);
    EXPECT_EQ(engine->cursorTouchStationarySinceDate(), 0.1) << "stays at the start of the rest";
    EXPECT_TRUE(engine->cursorTouchQualifiedForTap());

    // 0.0038 of 527 mm is 2 mm: the rest begins anew there, and it is still a tap.
    frame({{1, 0.5039, 0.5}});
    EXPECT_EQ(engine->cursorTouchStationarySinceDate(), 0.2);
    EXPECT_TRUE(engine->cursorTouchQualifiedForTap());

    // 0.0105 of 527 mm is 5.5 mm from where it landed: it travels.
    frame({{1, 0.5105, 0.5}});
    EXPECT_FALSE(engine->cursorTouchQualifiedForTap());
    EXPECT_FALSE(engine->cursorTouchStationarySinceDate().has_value());
}

TEST_F(EngineTest, WithoutAMappedDisplayEveryUpdateRests) {
    delegate->screen = nullptr;
    frame({{1, 0.1, 0.1}});
    frame({{1, 0.9, 0.9}});
    auto touch = engine->findTouchWithID(1, kLocation, false);
    EXPECT_EQ(touch->phase, PXMTouchPhaseStationary);
    EXPECT_TRUE(engine->cursorTouchQualifiedForTap());
    EXPECT_EQ(touch->location, (platform::Point{0.9, 0.9}));
}

struct RotationCase {
    double displayRotation;
    double extraRotation;
    platform::Point digitizer;
    platform::Point expected;
    friend void PrintTo(const RotationCase& c, std::ostream* out) {
        *out << "display " << c.displayRotation << ", extra " << c.extraRotation << ", point "
             << c.digitizer.x << "," << c.digitizer.y;
    }
};

class RotationTest : public EngineTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationTest, DigitizerPointIsRotatedByDisplayAndExtraRotation) {
    delegate->screen->rotation = GetParam().displayRotation;
    delegate->extraRotation = GetParam().extraRotation;
    auto relative =
        engine->convertDigitizerPointToRelativeScreenPoint(GetParam().digitizer, kLocation);
    EXPECT_DOUBLE_EQ(relative.x, GetParam().expected.x);
    EXPECT_DOUBLE_EQ(relative.y, GetParam().expected.y);
}

INSTANTIATE_TEST_SUITE_P(Rotations, RotationTest,
                         ::testing::Values(RotationCase{90, 0, {0.25, 0.1}, {0.9, 0.25}},
                                           RotationCase{180, 0, {0.25, 0.1}, {0.75, 0.9}},
                                           RotationCase{270, 180, {0.25, 0.1}, {0.9, 0.25}},
                                           RotationCase{0, -90, {0.25, 0.1}, {0.1, 0.75}},
                                           RotationCase{89.5, 0, {0.25, 0.1}, {0.25, 0.1}},
                                           RotationCase{180, 180, {0.25, 0.1}, {0.25, 0.1}}));

// A 16:10 glass showing a 16:9 mode has bars above and below the content, 0.05 of the glass
// each; they are bars of the rotated glass, so the rotation comes first.
TEST_F(EngineTest, RotationComesBeforeTheGlassToContentMapping) {
    delegate->screen->nativeResolution = {1920, 1200};
    delegate->screen->rotation = 90;
    auto relative = engine->convertDigitizerPointToRelativeScreenPoint({0.25, 0.1}, kLocation);
    EXPECT_DOUBLE_EQ(relative.x, 0.9);
    EXPECT_DOUBLE_EQ(relative.y, (0.25 - 0.05) / 0.9);
}

TEST_F(EngineTest, DebugDescriptionListsTouchesByContactAndMarksTheCursor) {
    frame({{3, 0.5, 0.25}});
    frame({{3, 0.5, 0.25}, {1, 0.125, 0.75}});
    EXPECT_EQ(engine->debugDescription(),
              "Touch Set contains 2 touches:{\n"
              "  Touch 1: Location: {0.125, 0.75} Phase:Began  OnSurface:1\n"
              "  Touch 3: Location: {0.5, 0.25} Phase:Stationary  OnSurface:1 <<<CURSOR>>>\n"
              "}");
}

TEST_F(EngineTest, DisconnectForgetsTheFrameCounterAndCancelsItsTouches) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(engine->currentFrameIDForLocationID(kLocation), 2);
    auto touch = engine->findTouchWithID(1, kLocation, false);
    int changes = delegate->touchesChanged;
    engine->didDisconnectTouchscreenWithLocationID(kLocation);
    EXPECT_EQ(engine->currentFrameIDForLocationID(kLocation), 0);
    EXPECT_EQ(engine->frameIDsByLocationID.count(kLocation), 0u);
    EXPECT_EQ(touch->phase, PXMTouchPhaseCancelled);
    EXPECT_EQ(delegate->touchesChanged, changes + 1);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"connect " + std::to_string(kLocation),
                                        "disconnect " + std::to_string(kLocation)}));
    runLoop->advance(0.5);
    EXPECT_TRUE(engine->touchSet.empty());
}

TEST_F(EngineTest, DisconnectLeavesAnotherTouchscreensTouchesAlone) {
    constexpr uint32_t kOther = 0x01200000;
    engine->didConnectTouchscreenWithLocationID(kOther);
    frame({{1, 0.5, 0.5}});
    engine->updateTouch(1, kOther, {0.2, 0.2}, true, true);
    engine->didProcessReportForLocationID(kOther);
    engine->didDisconnectTouchscreenWithLocationID(kOther);
    EXPECT_TRUE(engine->findTouchWithID(1, kLocation, false));
    EXPECT_FALSE(engine->findTouchWithID(1, kOther, false));
}

TEST_F(EngineTest, DelayedRemovalAfterTheEngineIsGoneDoesNothing) {
    frame({{1, 0.5, 0.5, false}});
    engine.reset();
    runLoop->advance(1);
    EXPECT_EQ(delegate->touchesChanged, 1);
}

TEST_F(EngineTest, RepeatedDelayedRemovalsRemoveOnce) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5, false}});
    frame({});  // the ended touch is cancelled as well: a second delayed removal
    int before = delegate->touchesChanged;
    runLoop->advance(0.6);
    EXPECT_TRUE(engine->touchSet.empty());
    EXPECT_EQ(delegate->touchesChanged, before + 1);
}

}  // namespace
}  // namespace mivu::test
