// Conditions of the gesture decisions that one wrong step would lose without any other test
// noticing: each test here fails when its condition is dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "engine/EngineFixture.h"
#include "platform/Events.h"

namespace mivu::test {
namespace {

using platform::kCGEventGesture;
using platform::kCGEventLeftMouseDown;
using platform::kCGEventLeftMouseUp;
using platform::kCGEventRightMouseDown;
using platform::kCGEventScrollWheel;
using platform::kCGMouseEventClickState;

class GestureGuardTest : public EngineTest {
  protected:
    static constexpr uint32_t kOther = 0x01200000;

    void SetUp() override {
        EngineTest::SetUp();
        engine->didConnectTouchscreenWithLocationID(kOther);
        delegate->actions = {{PXMGestureTap, PXMCursorActionClick},
                             {PXMGestureFingerDrag, PXMCursorActionScroll},
                             {PXMGestureHoldAndDrag, PXMCursorActionDrag},
                             {PXMGestureSecondaryTap, PXMCursorActionSecondaryClick},
                             {PXMGesturePinch, PXMCursorActionMagnify}};
    }
    // One frame of the second touchscreen.
    void otherFrame(std::initializer_list<Contact> contacts) {
        for (const auto& contact : contacts) {
            engine->updateTouch(contact.id, kOther, {contact.x, contact.y}, contact.onSurface,
                                true);
        }
        engine->didProcessReportForLocationID(kOther);
    }
    int countOf(uint32_t type) const {
        auto types = postedTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
    std::vector<int64_t> clickStates() const {
        std::vector<int64_t> states;
        for (const auto& entry : posted()) {
            if (entry.event.type == kCGEventLeftMouseDown) {
                states.push_back(entry.event.integerValueField(kCGMouseEventClickState));
            }
        }
        return states;
    }
};

// Two touchscreens: the second one's frames neither cancel, nor click, nor scroll for the first
// one's finger.
TEST_F(GestureGuardTest, AnotherTouchscreensFramesDoNotCancelTheFirstOnesFinger) {
    frame({{1, 0.5, 0.5}});
    for (int i = 0; i < 3; ++i) otherFrame({{1, 0.2, 0.2}});
    EXPECT_TRUE(engine->findTouchWithID(1, kLocation, false)) << "missed no frame of its own";
}

TEST_F(GestureGuardTest, AnotherTouchscreensFramesDoNotRepeatTheFirstOnesScroll) {
    frame({{1, 0.5, 0.3}});
    for (int i = 1; i <= 4; ++i) {
        frame({{1, 0.5, 0.3 + i * 0.05}});
        otherFrame({});
        otherFrame({});
    }
    EXPECT_EQ(countOf(kCGEventScrollWheel), 4) << "one step per frame with movement";
}

TEST_F(GestureGuardTest, AnotherTouchscreensFramesDoNotRepeatTheFirstOnesTouchDown) {
    delegate->actions[PXMGestureTouchDown] = PXMCursorActionClick;
    frame({{1, 0.5, 0.5}});
    otherFrame({});
    otherFrame({});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
}

TEST_F(GestureGuardTest, ATapOnAnotherTouchscreenBesideARestingFingerIsNoSecondaryTap) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    otherFrame({{2, 0.52, 0.5}});
    otherFrame({{2, 0.52, 0.5, false}});
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    EXPECT_EQ(countOf(kCGEventRightMouseDown), 0);
}

TEST_F(GestureGuardTest, LiftingTheLastFingerReleasesADragEvenWhenPointerDrivingWentOff) {
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.01);
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.2);
    frame({{1, 0.5, 0.5}});  // held
    frame({{1, 0.6, 0.5}});  // drags
    ASSERT_EQ(countOf(kCGEventLeftMouseDown), 1);
    engine->postMouseEvents = false;
    frame({{1, 0.6, 0.5, false}});
    EXPECT_EQ(countOf(kCGEventLeftMouseUp), 1) << "no finger is left on the glass";
}

TEST_F(GestureGuardTest, RestingAfterMovingIsNoHold) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.55, 0.5}});  // moved: no tap any more
    runLoop->advance(0.01);
    frame({{1, 0.55, 0.5}});  // comes to rest
    runLoop->advance(0.2);
    frame({{1, 0.55, 0.5}});  // rested longer than the hold duration
    frame({{1, 0.6, 0.5}});
    EXPECT_FALSE(engine->cursorTouchDidHold());
    EXPECT_EQ(delegate->gestures.back(), PXMGestureFingerDrag);
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 0);
}

TEST_F(GestureGuardTest, ThreeFingersDoNotPinch) {
    frame({{1, 0.4, 0.4}});
    frame({{1, 0.4, 0.4}, {2, 0.6, 0.4}, {3, 0.5, 0.8}});
    frame({{1, 0.35, 0.4}, {2, 0.65, 0.4}, {3, 0.5, 0.8}});
    EXPECT_EQ(engine->identifiedMultitouchGesture(), PXMGestureNone);
    EXPECT_EQ(countOf(kCGEventGesture), 0);
    EXPECT_EQ(delegate->gestures.back(), PXMGestureFingerDrag);
}

TEST_F(GestureGuardTest, ATapBesideAPinchIsNoSecondaryTap) {
    frame({{1, 0.48, 0.5}});
    frame({{1, 0.48, 0.5}, {2, 0.52, 0.5}});
    frame({{1, 0.47, 0.5}, {2, 0.53, 0.5}});
    ASSERT_EQ(engine->identifiedMultitouchGesture(), PXMGesturePinch);
    frame({{1, 0.47, 0.5}, {2, 0.53, 0.5}, {3, 0.47, 0.55}});
    frame({{1, 0.47, 0.5}, {2, 0.53, 0.5}, {3, 0.47, 0.55, false}});
    frame({{1, 0.47, 0.5}, {2, 0.53, 0.5}});
    EXPECT_EQ(countOf(kCGEventRightMouseDown), 0);
}

// A held finger drags (the button pressed), then its touchscreen reports every `interval`
// seconds (0: not at all) for 0.49 s, then no more.
struct SilenceCase {
    const char* name;
    double interval;
    bool releasedBy049;
    friend void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }
};

class SilenceTest : public GestureGuardTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, ATouchscreenSilentForHalfASecondReleasesItsFingers) {
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.01);
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.2);
    frame({{1, 0.5, 0.5}});  // held
    frame({{1, 0.6, 0.5}});  // presses and drags
    ASSERT_EQ(countOf(kCGEventLeftMouseDown), 1);
    double interval = GetParam().interval;
    double lastReport = 0;
    for (double t = interval; interval > 0 && t < 0.49 + 1e-9; t += interval) {
        runLoop->advance(interval);
        frame({{1, 0.6, 0.5}});
        lastReport = t;
    }
    runLoop->advance(0.49 - lastReport);
    EXPECT_EQ(countOf(kCGEventLeftMouseUp), GetParam().releasedBy049 ? 1 : 0);
    runLoop->advance(lastReport + 0.51 - 0.49);  // just over half a second after the last report
    EXPECT_EQ(countOf(kCGEventLeftMouseUp), 1) << "released once";
    auto touch = engine->findTouchWithID(1, kLocation, true);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->phase, PXMTouchPhaseCancelled);
}

INSTANTIATE_TEST_SUITE_P(Reports, SilenceTest,
                         ::testing::Values(SilenceCase{"SilentAtOnce", 0, false},
                                           SilenceCase{"ReportingEvery20ms", 0.02, false},
                                           SilenceCase{"ReportingEvery100ms", 0.1, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(GestureGuardTest, AFingerOnASilentTouchscreenDoesNotSwallowAnotherOnesTap) {
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5}});
    runLoop->advance(0.6);  // no report
    otherFrame({{1, 0.2, 0.2}});
    otherFrame({{1, 0.2, 0.2, false}});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1);
    ASSERT_EQ(posted().back().event.type, kCGEventLeftMouseUp);
    EXPECT_NEAR(posted().back().event.location.x, 0.2 * 1920, 1) << "on the other touchscreen";
}

TEST_F(GestureGuardTest, TouchscreensGoOnReportingWhileTheyAreTouchedAndNothingEnds) {
    frame({{1, 0.5, 0.5}});
    for (int i = 0; i < 100; ++i) {
        runLoop->advance(0.02);
        frame({{1, 0.5, 0.5}});
    }
    auto touch = engine->findTouchWithID(1, kLocation, false);
    ASSERT_TRUE(touch) << "still down after 2 s of reports";
    frame({{1, 0.5, 0.5, false}});
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), 1) << "and its lift clicks";
}

// Gestures use the touches of one touchscreen.
TEST_F(GestureGuardTest, FingersOnTwoTouchscreensDoNotPinch) {
    frame({{1, 0.45, 0.5}});
    otherFrame({{1, 0.55, 0.5}});
    for (int i = 1; i <= 5; ++i) {
        otherFrame({{1, 0.55 + i * 0.02, 0.5}});
        frame({{1, 0.45 - i * 0.02, 0.5}});
    }
    EXPECT_EQ(countOf(kCGEventGesture), 0);
    EXPECT_GT(countOf(kCGEventScrollWheel), 0) << "the first one's finger scrolls";
}

TEST_F(GestureGuardTest, AThirdFingerDuringAPinchChangesNothing) {
    frame({{1, 0.4, 0.5}});
    frame({{1, 0.4, 0.5}, {2, 0.6, 0.5}});
    frame({{1, 0.35, 0.5}, {2, 0.65, 0.5}});
    ASSERT_EQ(engine->identifiedMultitouchGesture(), PXMGesturePinch);
    int gestures = countOf(kCGEventGesture);
    frame({{1, 0.33, 0.5}, {2, 0.67, 0.5}, {3, 0.5, 0.2}});
    frame({{1, 0.3, 0.55}, {2, 0.7, 0.55}, {3, 0.5, 0.3}});
    EXPECT_EQ(engine->identifiedMultitouchGesture(), PXMGesturePinch);
    EXPECT_EQ(countOf(kCGEventScrollWheel), 0);
    EXPECT_EQ(countOf(kCGEventGesture), gestures + 2) << "the pinch goes on, one step a frame";
}

// Contact 1 rests at (0.5, 0.5) for ten frames and lifts; contact 2 lands 30 mm beside it in the
// third frame and lifts in the fifth. `confidence` is each contact's Confidence per frame index
// (0 to 10, the lift last); `field` whether the touchscreen reports Confidence at all.
struct PalmCase {
    const char* name;
    bool field;
    std::function<bool(int contact, int frame)> confidence;
    int leftClicks, rightClicks;
    bool firstFingerCancelled;
    friend void PrintTo(const PalmCase& c, std::ostream* out) { *out << c.name; }
};

class PalmTest : public GestureGuardTest, public ::testing::WithParamInterface<PalmCase> {};

TEST_P(PalmTest, AContactReportedAsNoFingerTakesNoPart) {
    const auto& c = GetParam();
    double beside = 0.5 + 30.0 / 527;
    for (int i = 0; i <= 10; ++i) {
        runLoop->advance(0.01);
        engine->updateTouch(1, kLocation, {0.5, 0.5}, i < 10, c.confidence(1, i), c.field);
        if (i >= 2 && i <= 4) {
            engine->updateTouch(2, kLocation, {beside, 0.5}, i < 4, c.confidence(2, i), c.field);
        }
        engine->didProcessReportForLocationID(kLocation);
        if (i == 6) {
            auto first = engine->findTouchWithID(1, kLocation, true);
            EXPECT_EQ(!first || first->phase == PXMTouchPhaseCancelled, c.firstFingerCancelled);
        }
    }
    EXPECT_EQ(countOf(kCGEventLeftMouseDown), c.leftClicks);
    EXPECT_EQ(countOf(kCGEventRightMouseDown), c.rightClicks);
}

INSTANTIATE_TEST_SUITE_P(
    Confidence, PalmTest,
    ::testing::Values(
        // A palm lands beside a resting finger and lifts: no secondary click, and the finger's
        // lift taps.
        PalmCase{"PalmBesideARestingFinger", true, [](int contact, int) { return contact == 1; }, 1,
                 0, false},
        PalmCase{"TheSameWithoutAConfidenceField", false,
                 [](int contact, int) { return contact == 1; }, 0, 1, false},
        // The finger is taken for a palm in its fifth frame: cancelled, it clicks nothing.
        PalmCase{"FingerBecomingAPalm", true,
                 [](int contact, int frame) { return contact == 2 || frame < 5; }, 0, 1, true},
        // Some touchscreens clear Confidence at a finger's lift: its tap still clicks (the
        // other contact is a palm).
        PalmCase{"ConfidenceClearedOnlyAtTheLift", true,
                 [](int contact, int frame) { return contact == 1 && frame < 10; }, 1, 0, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// 5 mm on a display of 1920 points and 527 mm are 18.2 points.
struct ToleranceCase {
    const char* name;
    double secondTapOffsetInPoints;
    std::vector<int64_t> clickStates;
    friend void PrintTo(const ToleranceCase& c, std::ostream* out) { *out << c.name; }
};

class DoubleClickToleranceTest : public GestureGuardTest,
                                 public ::testing::WithParamInterface<ToleranceCase> {};

TEST_P(DoubleClickToleranceTest, IsMeasuredInMillimetresOfTheDisplay) {
    double x = 0.5 + GetParam().secondTapOffsetInPoints / 1920;
    frame({{1, 0.5, 0.5}});
    frame({{1, 0.5, 0.5, false}});
    runLoop->advance(0.1);
    frame({{2, x, 0.5}});
    frame({{2, x, 0.5, false}});
    EXPECT_EQ(clickStates(), GetParam().clickStates);
}

INSTANTIATE_TEST_SUITE_P(Distances, DoubleClickToleranceTest,
                         ::testing::Values(ToleranceCase{"TenPointsApart", 10, {1, 2}},
                                           ToleranceCase{"ThirtyPointsApart", 30, {1, 1}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(GestureGuardTest, ATapDoesNotStopTheMomentumOfAFlick) {
    frame({{1, 0.5, 0.3}});
    for (int i = 1; i <= 3; ++i) frame({{1, 0.5, 0.3 + i * 0.05}});
    frame({{1, 0.5, 0.45, false}});
    runLoop->advance(0.6);
    ASSERT_TRUE(PXMCursorUtilities::sharedInstance().momentumScrollTimer.isActive());
    frame({{2, 0.2, 0.2}});
    frame({{2, 0.2, 0.2, false}});
    ASSERT_EQ(countOf(kCGEventLeftMouseDown), 1);
    int scrolls = countOf(kCGEventScrollWheel);
    runLoop->advance(0.1);
    EXPECT_GT(countOf(kCGEventScrollWheel), scrolls) << "the flick coasts on";
}

}  // namespace
}  // namespace mivu::test
