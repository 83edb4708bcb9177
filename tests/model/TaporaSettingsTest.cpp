#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "log/MivuLog.h"
#include "model/SettingsTable.h"

namespace mivu::test {
namespace {

using platform::SettingsValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using TaporaSettingsTest = ModelTest;

TEST_F(TaporaSettingsTest, AnEmptyStoreGivesTheRegisteredDefaults) {
    createModel();
    EXPECT_EQ(model->holdDuration.get(), 0.1);
    EXPECT_EQ(model->doubleClickDistance.get(), 8.0);
    EXPECT_EQ(model->stationaryThreshold.get(), 0.1);
    EXPECT_EQ(model->edgeDeadZone.get(), 0.0);
    EXPECT_EQ(model->errorResistance.get(), 4);
    EXPECT_TRUE(model->ignoreOriginTouches.get());
    EXPECT_TRUE(model->isScrollingWithOneFingerEnabled.get());
    EXPECT_TRUE(model->isSecondaryClickEnabled.get());
    EXPECT_TRUE(model->isMagnificationEnabled.get());
    EXPECT_TRUE(model->isCursorReturnEnabled.get());
    EXPECT_TRUE(model->isExclusiveAccessEnabled.get());
    EXPECT_FALSE(model->isClickWindowToFrontEnabled.get());
    EXPECT_FALSE(model->isClickOnLiftEnabled.get());
    EXPECT_FALSE(model->areAdditionalDigitizerRotationSettingsVisible.get());
    EXPECT_TRUE(model->isPublishingMouseEventsEnabled.get());
}

TEST_F(TaporaSettingsTest, AnEmptyStoreReachesTheEngineWithTheRegisteredDefaults) {
    createModel();
    const PXMTouchInputManager& engine = *model->touchManager;
    EXPECT_EQ(engine.doubleClickTolerance, 8.0);  // never the field's initial 3.0
    EXPECT_EQ(engine.holdDuration, 0.1);
    EXPECT_EQ(engine.stationaryThreshold, 0.1);
    EXPECT_EQ(engine.edgeDeadZone, 0.0);
    EXPECT_EQ(engine.errorResistance, 4);
    EXPECT_TRUE(engine.ignoreOriginTouches);
    EXPECT_TRUE(engine.postMouseEvents);
    EXPECT_TRUE(gSeizeTouchDevices);
    EXPECT_EQ(model->observers.size(), 8u);
}

TEST_F(TaporaSettingsTest, ConstructionWritesNothingToTheStore) {
    createModel();
    EXPECT_THAT(sim.settingsStorage->writtenKeys(), IsEmpty());
    EXPECT_THAT(sim.settingsStorage->values(), IsEmpty());
}

// Stored values of other kinds than the program writes, as a person editing the file might
// leave them: each reads through the store's conversions and is taken without range limits.
struct StoredValueCase {
    std::string name;
    std::string key;
    SettingsValue stored;
    std::function<void(const Tapora&)> check;
    friend void PrintTo(const StoredValueCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaStoredValueTest : public ModelTest,
                              public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(TaporaStoredValueTest, ReadsTheStoredValue) {
    sim.settingsStorage->seed(GetParam().key, GetParam().stored);
    createModel();
    GetParam().check(*model);
}

const StoredValueCase kStoredValues[] = {
    {"integer_hold_duration_reads_as_the_equal_double", "holdDuration", int64_t{2},
     [](const Tapora& m) {
         EXPECT_EQ(m.holdDuration.get(), 2.0);
         EXPECT_EQ(m.touchManager->holdDuration, 2.0);
     }},
    {"real_double_click_distance", "doubleClickDistance", 4.5,
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->doubleClickTolerance, 4.5); }},
    {"text_stationary_threshold", "stationaryThreshold", std::string("0.3"),
     [](const Tapora& m) { EXPECT_EQ(m.stationaryThreshold.get(), 0.3); }},
    {"unreadable_text_edge_dead_zone_is_zero", "edgeDeadZone", std::string("wide"),
     [](const Tapora& m) { EXPECT_EQ(m.edgeDeadZone.get(), 0.0); }},
    {"real_error_resistance_truncates", "errorResistance", 2.9,
     [](const Tapora& m) {
         EXPECT_EQ(m.errorResistance.get(), 2);
         EXPECT_EQ(m.touchManager->errorResistance, 2);
     }},
    {"negative_error_resistance_is_kept", "errorResistance", int64_t{-3},
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->errorResistance, -3); }},
    {"huge_hold_duration_is_kept", "holdDuration", 1e9,
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->holdDuration, 1e9); }},
    {"text_NO_switches_off", "ignoreOriginTouches", std::string("NO"),
     [](const Tapora& m) { EXPECT_FALSE(m.touchManager->ignoreOriginTouches); }},
    {"integer_zero_switches_off", "isExclusiveAccessEnabled", int64_t{0},
     [](const Tapora& m) { EXPECT_FALSE(m.isExclusiveAccessEnabled.get()); }},
    {"text_true_switches_on", "isClickOnLiftEnabled", std::string("true"),
     [](const Tapora& m) { EXPECT_TRUE(m.isClickOnLiftEnabled.get()); }},
    {"data_where_a_flag_belongs_is_false", "isScrollingWithOneFingerEnabled",
     platform::SettingsData{1},
     [](const Tapora& m) { EXPECT_FALSE(m.isScrollingWithOneFingerEnabled.get()); }},
    {"stored_publishing_flag_is_ignored", "isPublishingMouseEventsEnabled", false,
     [](const Tapora& m) {
         EXPECT_TRUE(m.isPublishingMouseEventsEnabled.get());
         EXPECT_TRUE(m.touchManager->postMouseEvents);
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TaporaStoredValueTest, ::testing::ValuesIn(kStoredValues),
                         [](const auto& testCase) { return testCase.param.name; });

// Each engine setting reaches the engine within the assignment.
struct EngineSettingCase {
    std::string name;
    std::function<void(Tapora&)> assign;
    std::function<void(const PXMTouchInputManager&)> check;
    friend void PrintTo(const EngineSettingCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaEngineSettingTest : public ModelTest,
                                public ::testing::WithParamInterface<EngineSettingCase> {};

TEST_P(TaporaEngineSettingTest, AnAssignmentReachesTheEngineAtOnce) {
    createModel();
    GetParam().assign(*model);
    GetParam().check(*model->touchManager);
}

const EngineSettingCase kEngineSettings[] = {
    {"postMouseEvents", [](Tapora& m) { m.isPublishingMouseEventsEnabled = false; },
     [](const PXMTouchInputManager& e) { EXPECT_FALSE(e.postMouseEvents); }},
    {"holdDuration", [](Tapora& m) { m.holdDuration = 0.25; },
     [](const PXMTouchInputManager& e) { EXPECT_EQ(e.holdDuration, 0.25); }},
    {"doubleClickTolerance", [](Tapora& m) { m.doubleClickDistance = 12; },
     [](const PXMTouchInputManager& e) { EXPECT_EQ(e.doubleClickTolerance, 12.0); }},
    {"stationaryThreshold", [](Tapora& m) { m.stationaryThreshold = 0.7; },
     [](const PXMTouchInputManager& e) { EXPECT_EQ(e.stationaryThreshold, 0.7); }},
    {"edgeDeadZone", [](Tapora& m) { m.edgeDeadZone = 15; },
     [](const PXMTouchInputManager& e) { EXPECT_EQ(e.edgeDeadZone, 15.0); }},
    {"errorResistance", [](Tapora& m) { m.errorResistance = 9; },
     [](const PXMTouchInputManager& e) { EXPECT_EQ(e.errorResistance, 9); }},
    {"ignoreOriginTouches", [](Tapora& m) { m.ignoreOriginTouches = false; },
     [](const PXMTouchInputManager& e) { EXPECT_FALSE(e.ignoreOriginTouches); }},
    {"seized", [](Tapora& m) { m.isExclusiveAccessEnabled = false; },
     [](const PXMTouchInputManager&) { EXPECT_FALSE(gSeizeTouchDevices); }},
};

INSTANTIATE_TEST_SUITE_P(Settings, TaporaEngineSettingTest, ::testing::ValuesIn(kEngineSettings),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(TaporaSettingsTest, SettingsThatTheEngineDoesNotUseLeaveItAlone) {
    createModel();
    model->isScrollingWithOneFingerEnabled = false;
    model->isCursorReturnEnabled = false;
    EXPECT_EQ(model->touchManager->doubleClickTolerance, 8.0);
    EXPECT_TRUE(model->touchManager->postMouseEvents);
}

TEST_F(TaporaSettingsTest, ASubscriberOfTheModelSeesTheWillChangeSignalFirst) {
    createModel();
    std::vector<std::string> log;
    auto onWillChange = model->objectWillChange.subscribe([&] { log.push_back("will change"); });
    auto onValue =
        model->holdDuration.subscribe([&](double value) { log.push_back(std::to_string(value)); });
    log.clear();
    model->holdDuration = 0.5;
    EXPECT_THAT(log, ElementsAre("will change", std::to_string(0.5)));
}

TEST_F(TaporaSettingsTest, SavingWritesAllFourteenSettingsInOrderWithTheirKinds) {
    createModel();
    model->doubleClickDistance = 6;
    model->isExclusiveAccessEnabled = false;
    sim.settingsStorage->clearHistory();
    model->savePreferences();
    EXPECT_THAT(
        sim.settingsStorage->writtenKeys(),
        ElementsAreArray(
            {"holdDuration", "doubleClickDistance", "stationaryThreshold", "edgeDeadZone",
             "errorResistance", "ignoreOriginTouches", "isExclusiveAccessEnabled",
             "isScrollingWithOneFingerEnabled", "isSecondaryClickEnabled", "isMagnificationEnabled",
             "isClickWindowToFrontEnabled", "isCursorReturnEnabled", "isClickOnLiftEnabled",
             "areAdditionalDigitizerRotationSettingsVisible"}));
    const auto& stored = sim.settingsStorage->values();
    EXPECT_EQ(stored.at("holdDuration"), SettingsValue(0.1));
    EXPECT_EQ(stored.at("doubleClickDistance"), SettingsValue(6.0));
    EXPECT_EQ(stored.at("edgeDeadZone"), SettingsValue(0.0));
    EXPECT_EQ(stored.at("errorResistance"), SettingsValue(int64_t{4}));
    EXPECT_EQ(stored.at("isExclusiveAccessEnabled"), SettingsValue(false));
    EXPECT_EQ(stored.at("isCursorReturnEnabled"), SettingsValue(true));
    EXPECT_FALSE(stored.contains("isPublishingMouseEventsEnabled"));
}

TEST_F(TaporaSettingsTest, SavedSettingsComeBackAtTheNextLaunch) {
    createModel();
    model->holdDuration = 0.3;
    model->errorResistance = 1;
    model->isSecondaryClickEnabled = false;
    model->isPublishingMouseEventsEnabled = false;
    model->savePreferences();
    createModel();
    EXPECT_EQ(model->holdDuration.get(), 0.3);
    EXPECT_EQ(model->touchManager->errorResistance, 1);
    EXPECT_FALSE(model->isSecondaryClickEnabled.get());
    EXPECT_TRUE(model->isPublishingMouseEventsEnabled.get());
}

// A change reaches the store within its assignment, of the kind saving writes, so that a quit
// or a crash before the settings window closes loses nothing.
struct StoredChangeCase {
    std::string key;
    std::function<void(Tapora&)> assign;
    SettingsValue stored;
    std::function<void(const Tapora&)> checkNextLaunch;
    friend void PrintTo(const StoredChangeCase& c, std::ostream* out) { *out << c.key; }
};

class TaporaStoredChangeTest : public ModelTest,
                               public ::testing::WithParamInterface<StoredChangeCase> {};

TEST_P(TaporaStoredChangeTest, IsStoredWhenMadeAndComesBackAtTheNextLaunch) {
    // Stored as text, as a person may have written it: the change replaces it by its own kind.
    sim.settingsStorage->seed(GetParam().key, SettingsValue(std::string("0")));
    createModel();
    GetParam().assign(*model);
    EXPECT_THAT(sim.settingsStorage->writtenKeys(), ElementsAre(GetParam().key));
    EXPECT_EQ(sim.settingsStorage->value(GetParam().key), GetParam().stored);
    createModel();
    GetParam().checkNextLaunch(*model);
}

const StoredChangeCase kStoredChanges[] = {
    {"holdDuration", [](Tapora& m) { m.holdDuration = 0.14; }, SettingsValue(0.14),
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->holdDuration, 0.14); }},
    {"doubleClickDistance", [](Tapora& m) { m.doubleClickDistance = 5; }, SettingsValue(5.0),
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->doubleClickTolerance, 5.0); }},
    {"stationaryThreshold", [](Tapora& m) { m.stationaryThreshold = 1.3; }, SettingsValue(1.3),
     [](const Tapora& m) { EXPECT_EQ(m.stationaryThreshold.get(), 1.3); }},
    {"edgeDeadZone", [](Tapora& m) { m.edgeDeadZone = 25; }, SettingsValue(25.0),
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->edgeDeadZone, 25.0); }},
    {"errorResistance", [](Tapora& m) { m.errorResistance = 7; }, SettingsValue(int64_t{7}),
     [](const Tapora& m) { EXPECT_EQ(m.touchManager->errorResistance, 7); }},
    {"ignoreOriginTouches", [](Tapora& m) { m.ignoreOriginTouches = true; }, SettingsValue(true),
     [](const Tapora& m) { EXPECT_TRUE(m.touchManager->ignoreOriginTouches); }},
    {"isExclusiveAccessEnabled", [](Tapora& m) { m.isExclusiveAccessEnabled = true; },
     SettingsValue(true), [](const Tapora& m) { EXPECT_TRUE(m.isExclusiveAccessEnabled.get()); }},
    {"isMagnificationEnabled", [](Tapora& m) { m.isMagnificationEnabled = true; },
     SettingsValue(true), [](const Tapora& m) { EXPECT_TRUE(m.isMagnificationEnabled.get()); }},
    {"isCursorReturnEnabled", [](Tapora& m) { m.isCursorReturnEnabled = true; },
     SettingsValue(true), [](const Tapora& m) { EXPECT_TRUE(m.isCursorReturnEnabled.get()); }},
    {"areAdditionalDigitizerRotationSettingsVisible",
     [](Tapora& m) { m.areAdditionalDigitizerRotationSettingsVisible = true; }, SettingsValue(true),
     [](const Tapora& m) { EXPECT_TRUE(m.areAdditionalDigitizerRotationSettingsVisible.get()); }},
};

INSTANTIATE_TEST_SUITE_P(Settings, TaporaStoredChangeTest, ::testing::ValuesIn(kStoredChanges),
                         [](const auto& testCase) { return testCase.param.key; });

TEST_F(TaporaSettingsTest, EveryStoredSettingIsStoredWhenChangedAndTheTouchSwitchIsNot) {
    createModel();
    for (const auto& row : settingsTable()) {
        std::visit([&](const auto& bound) { (model.get()->*bound.member).set({}); }, row.binding);
    }
    std::vector<std::string> stored;
    for (const auto& row : settingsTable()) {
        if (row.stored) stored.emplace_back(row.key);
    }
    EXPECT_THAT(sim.settingsStorage->writtenKeys(), ElementsAreArray(stored));
    EXPECT_FALSE(sim.settingsStorage->value("isPublishingMouseEventsEnabled"));
}

// Each stored value that the settings window's slider cannot show is logged once as the model
// reads it, and used as stored; the bounds themselves are inside.
struct OutOfRangeCase {
    std::string name;
    std::string key;
    SettingsValue stored;
    std::vector<std::string> logged;
    friend void PrintTo(const OutOfRangeCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaOutOfRangeTest : public ModelTest,
                             public ::testing::WithParamInterface<OutOfRangeCase> {
  protected:
    void SetUp() override {
        setMivuLogSink([this](const std::string& line) { lines.push_back(line.substr(21)); });
    }
    void TearDown() override {
        setMivuLogSink({});
        ModelTest::TearDown();
    }
    std::vector<std::string> lines;
};

TEST_P(TaporaOutOfRangeTest, IsLoggedOnceAndUsedAsStored) {
    sim.settingsStorage->seed(GetParam().key, GetParam().stored);
    createModel();
    EXPECT_EQ(lines, GetParam().logged);
    EXPECT_THAT(sim.settingsStorage->writtenKeys(), IsEmpty()) << "nothing is corrected";
    // Nothing more while the program runs on with it.
    model->errorResistance = -5;
    model->holdDuration = 3;
    EXPECT_EQ(lines, GetParam().logged);
}

std::string outside(const std::string& setting, const std::string& range) {
    return "instelling " + setting + " ligt buiten het bereik van het instellingenvenster (" +
           range + "); de opgeslagen waarde geldt\n";
}

const OutOfRangeCase kOutOfRange[] = {
    {"negative_error_resistance",
     "errorResistance",
     int64_t{-1},
     {outside("errorResistance=-1", "0 tot 10")}},
    {"error_resistance_above",
     "errorResistance",
     int64_t{11},
     {outside("errorResistance=11", "0 tot 10")}},
    {"error_resistance_at_the_top", "errorResistance", int64_t{10}, {}},
    {"error_resistance_at_the_bottom", "errorResistance", int64_t{0}, {}},
    {"hold_duration_above", "holdDuration", 0.5, {outside("holdDuration=0.5", "0 tot 0.16")}},
    {"hold_duration_at_the_top", "holdDuration", 0.16, {}},
    {"text_edge_dead_zone_above",
     "edgeDeadZone",
     std::string("31"),
     {outside("edgeDeadZone=31", "0 tot 30")}},
    {"negative_double_click_distance",
     "doubleClickDistance",
     int64_t{-2},
     {outside("doubleClickDistance=-2", "0 tot 8")}},
    {"stationary_threshold_not_a_number",
     "stationaryThreshold",
     std::numeric_limits<double>::quiet_NaN(),
     {outside("stationaryThreshold=nan", "0 tot 2")}},
    {"switches_have_no_range", "isMagnificationEnabled", int64_t{7}, {}},
};

INSTANTIATE_TEST_SUITE_P(Values, TaporaOutOfRangeTest, ::testing::ValuesIn(kOutOfRange),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(TaporaSettingsTest, LabelsFollowTheTableAndFallBackToThePath) {
    EXPECT_EQ(Tapora::uiLabels("doubleClickDistance"),
              (UiLabels{"Double Click Zone",
                        "How many mm can two taps be apart from each other "
                        "to qualify double click"}));
    EXPECT_EQ(Tapora::uiLabels("isPublishingMouseEventsEnabled").title, "Control Mouse with Touch");
    EXPECT_EQ(Tapora::uiLabels("areAdditionalDigitizerRotationSettingsVisible").description,
              "Adds a rotation control to each touchscreen. Only needed if the digitizer "
              "orientation in does not match your screen.");
    EXPECT_EQ(Tapora::uiLabels("isCursorReturnEnabled"), (UiLabels{"isCursorReturnEnabled", ""}));
}

}  // namespace
}  // namespace mivu::test
