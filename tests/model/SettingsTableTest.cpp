#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "ModelFixture.h"
#include "model/SettingsTable.h"

namespace mivu::test {
namespace {

using platform::SettingsValue;
using SettingsTableTest = ModelTest;

// A value of the row's kind that no default and no other row's test value equals.
SettingsValue distinctValue(const SettingRow& row, size_t position) {
    switch (row.kind()) {
        case SettingKind::real:
            return 100.25 + static_cast<double>(position);
        case SettingKind::integer:
            return static_cast<int64_t>(1000 + position);
        case SettingKind::flag:
            return !platform::boolValue(*row.defaultValue());
    }
    return false;
}

// The row's property through its binding, as the store would hold it.
SettingsValue propertyValue(const Tapora& model, const SettingRow& row) {
    return std::visit([&](const auto& bound) { return SettingsValue((model.*bound.member).get()); },
                      row.binding);
}

TEST_F(SettingsTableTest, EachStoredRowReadsItsKeyIntoItsPropertyAndSavesItBack) {
    const auto table = settingsTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].stored)
            sim.settingsStorage->seed(std::string(table[i].key), distinctValue(table[i], i));
    }
    createModel();
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i].stored) continue;
        EXPECT_EQ(propertyValue(*model, table[i]), distinctValue(table[i], i)) << table[i].key;
    }
    for (const auto& row : table) sim.settingsStorage->removeValue(std::string(row.key));
    model->savePreferences();
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i].stored) continue;
        EXPECT_EQ(sim.settingsStorage->values().at(std::string(table[i].key)),
                  distinctValue(table[i], i))
            << table[i].key;
    }
}

TEST_F(SettingsTableTest, TheRowsAreTheFourteenStoredSettingsAndTheTouchSwitch) {
    std::set<std::string> stored;
    for (const auto& row : settingsTable()) {
        if (row.stored) {
            stored.insert(std::string(row.key));
            EXPECT_TRUE(row.defaultValue().has_value()) << row.key;
        } else {
            EXPECT_EQ(row.key, "isPublishingMouseEventsEnabled");
            EXPECT_FALSE(row.defaultValue().has_value());
        }
    }
    EXPECT_EQ(stored.size(), 14u);
    createModel();
    // Registered defaults are fallbacks: the registration domain holds exactly the stored rows.
    std::set<std::string> registered;
    for (const auto& [key, value] : platform::services().settings->registeredDefaults()) {
        registered.insert(key);
    }
    EXPECT_EQ(registered, stored);
}

TEST_F(SettingsTableTest, EveryEngineRowReachesTheEngineAndTheOthersDoNot) {
    createModel();
    size_t pushing = 0;
    for (const auto& row : settingsTable()) pushing += row.pushesToEngine();
    EXPECT_EQ(pushing, model->observers.size());
    EXPECT_FALSE(findSetting("isScrollingWithOneFingerEnabled")->pushesToEngine());
    EXPECT_TRUE(findSetting("isExclusiveAccessEnabled")->pushesToEngine());
}

TEST(SettingsTableLabelsTest, UiLabelsAreTheRowsLabelsAndTheWindowLabelsFallBack) {
    for (const auto& row : settingsTable()) {
        auto labels = Tapora::uiLabels(row.key);
        if (row.labels) {
            EXPECT_EQ(labels.title, row.labels->title) << row.key;
            EXPECT_EQ(labels.description, row.labels->description) << row.key;
        } else {
            EXPECT_EQ(labels, (UiLabels{std::string(row.key), ""})) << row.key;
        }
    }
    const auto* cursorReturn = findSetting("isCursorReturnEnabled");
    ASSERT_NE(cursorReturn, nullptr);
    EXPECT_EQ(settingsWindowLabels(*cursorReturn).title, "Muis blijft staan");
    EXPECT_EQ(settingsWindowLabels(*findSetting("isPublishingMouseEventsEnabled")).description, "");
    EXPECT_EQ(settingsWindowLabels(*findSetting("holdDuration")).title, "Hold Duration");
    EXPECT_EQ(findSetting("noSuchSetting"), nullptr);
}

TEST(SettingsTableLabelsTest, SlidersHaveTheWindowsRanges) {
    struct Slider {
        std::string key;
        double minimum, maximum, step;
    };
    const Slider sliders[] = {{"holdDuration", 0, 0.16, 0.02},
                              {"doubleClickDistance", 0, 8, 1},
                              {"errorResistance", 0, 10, 1},
                              {"stationaryThreshold", 0, 2, 0.1},
                              {"edgeDeadZone", 0, 30, 5}};
    size_t withSlider = 0;
    for (const auto& row : settingsTable()) withSlider += row.slider.has_value();
    EXPECT_EQ(withSlider, std::size(sliders));
    for (const auto& slider : sliders) {
        const auto* row = findSetting(slider.key);
        ASSERT_TRUE(row && row->slider) << slider.key;
        EXPECT_EQ(row->slider->minimum, slider.minimum);
        EXPECT_EQ(row->slider->maximum, slider.maximum);
        EXPECT_EQ(row->slider->step, slider.step);
    }
}

}  // namespace
}  // namespace mivu::test
