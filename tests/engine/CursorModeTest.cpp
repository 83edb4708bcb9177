// The cursor gesture's transitions, as its trace tells them, for scripted fingers on the virtual
// clock: each case is a script of frames and the transitions it must take, in order.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/EngineFixture.h"

namespace mivu::test {
namespace {

struct Step {
    double advance;  // seconds of virtual time before the frame
    std::vector<std::tuple<int64_t, double, double, bool>> contacts;  // id, x, y, on surface
};

struct TransitionCase {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> transitions;  // "<from> -> <to> (<why>)"
    friend void PrintTo(const TransitionCase& c, std::ostream* out) { *out << c.name; }
};

// The trace line without its touchscreen, contact and point.
std::string transitionOf(const std::string& line) {
    auto start = line.find(": ");
    auto end = line.rfind(" bij ");
    if (start == std::string::npos || end == std::string::npos) return "malformed: " + line;
    return line.substr(start + 2, end - start - 2);
}

class CursorModeTest : public EngineTest, public ::testing::WithParamInterface<TransitionCase> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        delegate->actions = {{PXMGestureTap, PXMCursorActionClick},
                             {PXMGestureFingerDrag, PXMCursorActionScroll},
                             {PXMGestureHoldAndDrag, PXMCursorActionDrag},
                             {PXMGestureSecondaryTap, PXMCursorActionSecondaryClick},
                             {PXMGesturePinch, PXMCursorActionMagnify}};
        PXMTouchInputManager::setTransitionTrace(
            [this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        PXMTouchInputManager::setTransitionTrace(nullptr);
        EngineTest::TearDown();
    }
    void play(const std::vector<Step>& script) {
        for (const auto& step : script) {
            runLoop->advance(step.advance);
            for (const auto& [id, x, y, onSurface] : step.contacts) {
                engine->updateTouch(id, kLocation, {x, y}, onSurface, true);
            }
            engine->didProcessReportForLocationID(kLocation);
        }
    }
    std::vector<std::string> transitions() const {
        std::vector<std::string> result;
        for (const auto& line : lines) result.push_back(transitionOf(line));
        return result;
    }
    std::vector<std::string> lines;
};

TEST_P(CursorModeTest, TakesItsTransitionsInOrder) {
    play(GetParam().script);
    EXPECT_EQ(transitions(), GetParam().transitions);
}

// Frames every 10 ms; a hold duration of 0.08 s; 0.01 of the 527 mm display's width is 5.3 mm.
INSTANTIATE_TEST_SUITE_P(
    Gestures, CursorModeTest,
    ::testing::Values(
        TransitionCase{"Tap",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> idle (getikt)"}},
        TransitionCase{"HoldThenLift",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.1, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> held (vastgehouden)", "held -> idle (getikt)"}},
        TransitionCase{"HoldThenDrag",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.1, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.6, 0.5, true}}},
                        {0.01, {{1, 0.6, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> held (vastgehouden)", "held -> holdDragging (bewogen)",
                        "holdDragging -> idle (losgelaten)"}},
        TransitionCase{"DragBeforeTheHold",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.05, {{1, 0.6, 0.5, true}}},
                        {0.1, {{1, 0.6, 0.5, true}}},
                        {0.01, {{1, 0.6, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> dragging (bewogen)", "dragging -> idle (losgelaten)"}},
        TransitionCase{
            "Pinch",
            {{0, {{1, 0.4, 0.5, true}}},
             {0.01, {{1, 0.4, 0.5, true}, {2, 0.6, 0.5, true}}},
             {0.01, {{1, 0.3, 0.5, true}, {2, 0.7, 0.5, true}}},
             {0.01, {{1, 0.3, 0.5, false}, {2, 0.7, 0.5, false}}}},
            {"idle -> touching (contact)", "touching -> resting (stil)",
             "resting -> twoFingers (tweede vinger)", "twoFingers -> pinching (knijpen)",
             "pinching -> afterPinch (knijpen voorbij)", "afterPinch -> idle (losgelaten)"}},
        TransitionCase{
            "PinchPartnerLiftsFirst",
            {{0, {{1, 0.4, 0.5, true}}},
             {0.01, {{1, 0.4, 0.5, true}, {2, 0.6, 0.5, true}}},
             {0.01, {{1, 0.3, 0.5, true}, {2, 0.7, 0.5, true}}},
             {0.01, {{1, 0.3, 0.5, true}, {2, 0.7, 0.5, false}}},
             {0.01, {{1, 0.3, 0.5, false}}}},
            {"idle -> touching (contact)", "touching -> resting (stil)",
             "resting -> twoFingers (tweede vinger)", "twoFingers -> pinching (knijpen)",
             "pinching -> afterPinch (knijpen voorbij)", "afterPinch -> idle (losgelaten)"}},
        TransitionCase{"TwoFingerTap",
                       {{0, {{1, 0.5, 0.5, true}, {2, 0.55, 0.5, true}}},
                        {0.03, {{1, 0.5, 0.5, false}, {2, 0.55, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> twoFingers (tweede vinger)",
                        "twoFingers -> idle (getikt met twee vingers)"}},
        TransitionCase{"TwoFingerTapReportedOnlyAtItsLift",
                       {{0, {{1, 0.5, 0.5, false}, {2, 0.55, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> twoFingers (tweede vinger)",
                        "twoFingers -> idle (getikt met twee vingers)"}},
        TransitionCase{"FirstFingerOfATwoFingerTapLiftsFirst",
                       {{0, {{1, 0.5, 0.5, true}, {2, 0.55, 0.5, true}}},
                        {0.03, {{1, 0.5, 0.5, false}, {2, 0.55, 0.5, true}}},
                        {0.02, {{2, 0.55, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> twoFingers (tweede vinger)",
                        "twoFingers -> awaitingSecondLift (eerste vinger los)",
                        "awaitingSecondLift -> idle (getikt met twee vingers)"}},
        TransitionCase{"SecondFingerTapBesideAHeldFinger",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.1, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, true}, {2, 0.55, 0.5, true}}},
                        {0.03, {{1, 0.5, 0.5, true}, {2, 0.55, 0.5, false}}},
                        {0.01, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.5, 0.5, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> held (vastgehouden)", "held -> twoFingers (tweede vinger)",
                        "twoFingers -> spent (rechtsklik)", "spent -> idle (losgelaten)"}},
        TransitionCase{"TwoFingersMovingTogetherScroll",
                       {{0, {{1, 0.4, 0.4, true}}},
                        {0.01, {{1, 0.4, 0.4, true}, {2, 0.6, 0.4, true}}},
                        {0.01, {{1, 0.4, 0.45, true}, {2, 0.6, 0.45, true}}},
                        {0.01, {{1, 0.4, 0.45, false}, {2, 0.6, 0.45, false}}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> twoFingers (tweede vinger)",
                        "twoFingers -> dragging (samen bewogen)", "dragging -> idle (losgelaten)"}},
        TransitionCase{"ContactLost",
                       {{0, {{1, 0.5, 0.5, true}}}, {0.01, {{1, 0.5, 0.5, true}}}, {0.01, {}}},
                       {"idle -> touching (contact)", "touching -> resting (stil)",
                        "resting -> idle (afgebroken)"}},
        TransitionCase{"NextTouchBeginsAsTheCursorTouchLifts",
                       {{0, {{1, 0.5, 0.5, true}}},
                        {0.01, {{1, 0.6, 0.5, true}}},
                        {0.01, {{1, 0.6, 0.5, false}, {2, 0.2, 0.2, true}}}},
                       {"idle -> touching (contact)", "touching -> dragging (bewogen)",
                        "dragging -> idle (vervangen)", "idle -> touching (contact)"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(CursorModeTest, TraceLineNamesTheTouchscreenTheContactAndThePoint) {
    play({{0, {{7, 0.25, 0.5, true}}}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "gebaar 0x01100000 contact 7: idle -> touching (contact) bij {0.2500, "
              "0.5000}");
}

TEST_F(CursorModeTest, HoldTimerDoesNotOutliveTheRest) {
    play(
        {{0, {{1, 0.5, 0.5, true}}}, {0.01, {{1, 0.5, 0.5, true}}}, {0.05, {{1, 0.6, 0.5, true}}}});
    runLoop->advance(0.4);  // five hold durations, less than a silent touchscreen may last
    EXPECT_EQ(engine->cursorMode(), PXMTouchInputManager::CursorMode::dragging);
    EXPECT_FALSE(engine->cursorTouchDidHold());
}

}  // namespace
}  // namespace mivu::test
