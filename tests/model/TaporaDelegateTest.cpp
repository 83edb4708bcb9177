#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ModelFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The settings that the gesture-to-action answer depends on.
enum Setting { kFront, kClickOnLift, kScroll, kSecondary, kMagnify, kSettingCount };

void applySettings(Tapora& model, unsigned combination) {
    auto on = [&](Setting setting) { return (combination >> setting & 1u) != 0; };
    model.isClickWindowToFrontEnabled = on(kFront);
    model.isClickOnLiftEnabled = on(kClickOnLift);
    model.isScrollingWithOneFingerEnabled = on(kScroll);
    model.isSecondaryClickEnabled = on(kSecondary);
    model.isMagnificationEnabled = on(kMagnify);
}

// One line of the table: under the named settings, whatever the others are, the gesture gives
// the action.
struct ActionCase {
    std::string name;
    PXMGesture gesture;
    std::map<Setting, bool> when;
    PXMCursorAction expected;
    friend void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaActionTest : public ModelTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(TaporaActionTest, AnswersTheGestureUnderEveryCombinationOfSettings) {
    const ActionCase& c = GetParam();
    createModel();
    for (unsigned combination = 0; combination < (1u << kSettingCount); ++combination) {
        bool applies = true;
        for (const auto& [setting, value] : c.when) {
            applies = applies && ((combination >> setting & 1u) != 0) == value;
        }
        if (!applies) continue;
        applySettings(*model, combination);
        EXPECT_EQ(model->actionForGesture(c.gesture), c.expected)
            << "settings combination " << combination;
    }
}

const ActionCase kActions[] = {
    {"touch_down_brings_to_front",
     PXMGestureTouchDown,
     {{kFront, true}},
     PXMCursorActionMoveAndBringToFront},
    {"touch_down_moves", PXMGestureTouchDown, {{kFront, false}}, PXMCursorActionMove},
    {"tap_clicks", PXMGestureTap, {}, PXMCursorActionClick},
    {"reserved_8_clicks", PXMGestureReserved8, {}, PXMCursorActionClick},
    {"drag_clicks_on_lift_whatever_scrolling",
     PXMGestureFingerDrag,
     {{kClickOnLift, true}},
     PXMCursorActionMoveAndClickOnLift},
    {"drag_scrolls",
     PXMGestureFingerDrag,
     {{kClickOnLift, false}, {kScroll, true}},
     PXMCursorActionScroll},
    {"drag_moves",
     PXMGestureFingerDrag,
     {{kClickOnLift, false}, {kScroll, false}},
     PXMCursorActionMove},
    {"hold_and_drag_drags", PXMGestureHoldAndDrag, {}, PXMCursorActionDrag},
    {"secondary_tap_clicks",
     PXMGestureSecondaryTap,
     {{kSecondary, true}},
     PXMCursorActionSecondaryClick},
    {"secondary_tap_off", PXMGestureSecondaryTap, {{kSecondary, false}}, PXMCursorActionNone},
    {"reserved_128_drags_when_scrolling",
     PXMGestureReserved128,
     {{kScroll, true}},
     PXMCursorActionDrag},
    {"reserved_128_scrolls_when_not",
     PXMGestureReserved128,
     {{kScroll, false}},
     PXMCursorActionScroll},
    {"pinch_magnifies", PXMGesturePinch, {{kMagnify, true}}, PXMCursorActionMagnify},
    {"pinch_off", PXMGesturePinch, {{kMagnify, false}}, PXMCursorActionNone},
    {"gesture_0", 0, {}, PXMCursorActionNone},
    {"gesture_1", 1, {}, PXMCursorActionNone},
    {"gesture_3", 3, {}, PXMCursorActionNone},
    {"combined_bits", PXMGestureTap | PXMGestureFingerDrag, {}, PXMCursorActionNone},
    {"gesture_512", 512, {}, PXMCursorActionNone},
    {"largest_code", std::numeric_limits<PXMGesture>::max(), {}, PXMCursorActionNone},
};

INSTANTIATE_TEST_SUITE_P(Table, TaporaActionTest, ::testing::ValuesIn(kActions),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(ModelTest, WithTheRegisteredDefaultsAOneFingerDragScrolls) {
    createModel();
    EXPECT_EQ(model->actionForGesture(PXMGestureFingerDrag), PXMCursorActionScroll);
    EXPECT_EQ(model->actionForGesture(PXMGestureSecondaryTap), PXMCursorActionSecondaryClick);
    EXPECT_EQ(model->actionForGesture(PXMGesturePinch), PXMCursorActionMagnify);
}

class TaporaConnectionTest : public ModelTest {
  protected:
    // Records every later assignment of the state.
    void recordStates() {
        subscription = model->connectionState.subscribe(
            [this](ConnectionState state) { states.push_back(state); });
        states.clear();
    }
    std::vector<ConnectionState> states;
    Subscription subscription;
};

TEST_F(TaporaConnectionTest, WithoutDigitizersTheStateIsDisconnectedWhateverTheDisplays) {
    createModel();
    EXPECT_EQ(model->connectionState.get(), ConnectionState::disconnected);
    setDisplays({display(1, "A")});
    EXPECT_EQ(model->connectionState.get(), ConnectionState::disconnected);
    setDisplays({});
    EXPECT_EQ(model->connectionState.get(), ConnectionState::disconnected);
}

TEST_F(TaporaConnectionTest, ADigitizerWithoutDisplayIsUncertainUntilADisplayComes) {
    createModel();
    recordStates();
    model->touchscreenDidConnectWithLocationID(kLocation);
    setDisplays({display(1, "A")});
    setDisplays({});
    model->touchscreenDidDisconnectWithLocationID(kLocation);
    EXPECT_THAT(states, ElementsAre(ConnectionState::uncertain, ConnectionState::connectedPreferred,
                                    ConnectionState::uncertain, ConnectionState::disconnected));
}

TEST_F(TaporaConnectionTest, ADigitizerConnectingWhileADisplayIsAttachedIsConnected) {
    sim.displays->setDisplays({display(1, "A")});
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->connectionState.get(), ConnectionState::connectedPreferred);
}

TEST_F(TaporaConnectionTest, TheStateIsAssignedAfterEveryChangeEvenWhenUnchanged) {
    sim.displays->setDisplays({display(1, "A")});
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    recordStates();
    setDisplays({display(1, "A"), display(2, "B", 1)});
    model->touchscreenDidDisconnectWithLocationID(kOtherLocation);  // never connected
    EXPECT_THAT(states, ElementsAre(ConnectionState::connectedPreferred,
                                    ConnectionState::connectedPreferred));
}

TEST_F(TaporaConnectionTest, ASecondConnectionReportAddsASecondEntry) {
    sim.displays->setDisplays({display(1, "A"), display(2, "B", 1)});
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->assignScreen(model->connectedScreens.get().at(1), kLocation);
    model->touchscreenDidConnectWithLocationID(kLocation);
    ASSERT_EQ(model->connectedDigitizers.get().size(), 2u);
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::exact);  // kept

    model->touchscreenDidDisconnectWithLocationID(kLocation);

    ASSERT_EQ(model->connectedDigitizers.get().size(), 1u);
    EXPECT_EQ(model->connectedDigitizers.get().front().locationID, kLocation);
    EXPECT_FALSE(model->digitizerConfigs.get().contains(kLocation));
    ResolvedMapping mapping = model->resolvedMapping(kLocation);
    EXPECT_EQ(mapping.match, ScreenMatch::implicit);
    EXPECT_EQ(mapping.screen->id, 1u);
    EXPECT_EQ(model->connectionState.get(), ConnectionState::connectedPreferred);
}

TEST_F(TaporaConnectionTest, DisconnectionRemovesOnlyTheFirstEntryOfItsLocation) {
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidConnectWithLocationID(kOtherLocation);
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidDisconnectWithLocationID(kLocation);
    std::vector<LocationID> left;
    for (const auto& digitizer : model->connectedDigitizers.get()) {
        left.push_back(digitizer.locationID);
    }
    EXPECT_THAT(left, ElementsAre(kOtherLocation, kLocation));
}

TEST_F(TaporaConnectionTest, AfterDisconnectionTheRotationIsZeroAndTheStoreKeepsTheMapping) {
    sim.displays->setDisplays({display(1, "A")});
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->setRotation(270, kLocation);
    EXPECT_EQ(model->digitizerRotationForLocationID(kLocation), 270);
    model->touchscreenDidDisconnectWithLocationID(kLocation);
    EXPECT_EQ(model->digitizerRotationForLocationID(kLocation), 0);
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->digitizerRotationForLocationID(kLocation), 270);
}

TEST_F(TaporaConnectionTest, AConnectedDigitizerIsDescribedFromTheUSBRegistry) {
    sim.usbRegistry->entries = {platform::sim::SimUSBRegistryFacility::device(
        kLocation, "eGalaxTouch P80H84", 0x0eef, 0xc000, 0x0100, "E1")};
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidConnectWithLocationID(kOtherLocation);
    const auto& digitizers = model->connectedDigitizers.get();
    ASSERT_EQ(digitizers.size(), 2u);
    EXPECT_EQ(digitizers[0].deviceName(), "eGalaxTouch P80H84");
    EXPECT_EQ(digitizers[0].vendorID, 0x0eef);
    EXPECT_EQ(digitizers[1].deviceName(), "Touch Digitizer");
    EXPECT_EQ(digitizers[1].locationIDString(), "0x01200000");
}

TEST_F(TaporaConnectionTest, TheEngineReachesTheModelAsItsDelegateWhileTheModelLives) {
    sim.displays->setDisplays({display(1, "A")});
    createModel();
    auto engine = model->touchManager;
    engine->didConnectTouchscreenWithLocationID(kLocation);
    EXPECT_EQ(model->connectionState.get(), ConnectionState::connectedPreferred);
    EXPECT_EQ(engine->touchscreenForLocationID(kLocation)->id, 1u);
    model.reset();
    EXPECT_TRUE(engine->delegate.expired());
}

TEST_F(TaporaConnectionTest, TouchesAreTheEnginesTouchSetAfterEachChange) {
    sim.displays->setDisplays({display(1, "A")});
    createModel();
    auto engine = model->touchManager;
    engine->didConnectTouchscreenWithLocationID(kLocation);
    int deliveries = 0;
    auto onTouches = model->touches.subscribe([&](const auto&) { ++deliveries; });
    engine->updateTouch(3, kLocation, {0.5, 0.5}, true, true);
    engine->updateTouch(4, kLocation, {0.2, 0.2}, true, true);
    EXPECT_EQ(deliveries, 3);
    EXPECT_EQ(model->touches.get(), engine->touchSet);
    ASSERT_EQ(model->touches.get().size(), 2u);
}

TEST(ConnectionStateTest, RawValuesAndSymbols) {
    EXPECT_EQ(connectionStateFromRawValue(0), ConnectionState::uncertain);
    EXPECT_EQ(connectionStateFromRawValue(1), ConnectionState::disconnected);
    EXPECT_EQ(connectionStateFromRawValue(2), ConnectionState::connectedHotPlug);
    EXPECT_EQ(connectionStateFromRawValue(3), ConnectionState::connectedPreferred);
    EXPECT_EQ(connectionStateFromRawValue(4), std::nullopt);
    EXPECT_EQ(connectionStateFromRawValue(-1), std::nullopt);
    EXPECT_EQ(rawValue(ConnectionState::connectedPreferred), 3);
    EXPECT_EQ(image(ConnectionState::uncertain).systemSymbolName, "rectangle.dashed");
    EXPECT_EQ(image(ConnectionState::disconnected).systemSymbolName, "rectangle.badge.xmark");
    EXPECT_EQ(image(ConnectionState::connectedHotPlug).systemSymbolName, "hand.point.up.left");
    EXPECT_EQ(image(ConnectionState::connectedPreferred).systemSymbolName, "hand.point.up.left");
    EXPECT_TRUE(image(ConnectionState::uncertain).isTemplate);
}

TEST_F(ModelTest, AccessibilityIsAskedOnceWithThePrompt) {
    createModel();
    EXPECT_FALSE(model->isAccessibilityAccessGranted.get());
    EXPECT_THAT(sim.accessibility->questions, ElementsAre(true));
    EXPECT_EQ(sim.accessibility->promptsShown, 1);
}

TEST_F(ModelTest, ATrustedProcessIsGrantedWithoutAPrompt) {
    sim.accessibility->trusted = true;
    createModel();
    EXPECT_TRUE(model->isAccessibilityAccessGranted.get());
    EXPECT_EQ(sim.accessibility->promptsShown, 0);
}

}  // namespace
}  // namespace mivu::test
