#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "model/Published.h"
#include "platform/Settings.h"

namespace mivu {

class Tapora;
class PXMTouchInputManager;

// How a setting is read from and written to the settings store.
enum class SettingKind { real, integer, flag };

// A title and a grey explanation line, as the settings window shows them beside a control.
struct SettingLabels {
    std::string_view title;
    std::string_view description;
};

// The range and step of a setting's slider in the settings window.
struct SliderRange {
    double minimum = 0;
    double maximum = 0;
    double step = 0;
};

// The model's property that holds a setting, and how a new value reaches the touch engine
// (nothing for the settings the engine does not use).
template <class T>
struct SettingBinding {
    Published<T> Tapora::*member = nullptr;
    void (*pushToEngine)(PXMTouchInputManager& engine, T value) = nullptr;
    // An engine operation rather than a property: its subscription holds the engine weakly and
    // does nothing once the engine is gone.
    bool holdsEngineWeakly = false;
};

// One user setting of the model. The row's order is the order of every pass over the table:
// registering, reading, subscribing the engine settings and saving.
struct SettingRow {
    std::string_view key{};  // the property's name; also its key in the store when stored
    bool stored = true;
    // What a fresh installation runs with, of the kind that is registered (the two distances
    // are registered as integers and read back as reals). Unstored settings have none.
    std::optional<std::variant<bool, int64_t, double>> registeredDefault{};
    std::variant<SettingBinding<double>, SettingBinding<int64_t>, SettingBinding<bool>> binding{};
    // What uiLabels() answers for the setting; absent when it answers with the bare key.
    std::optional<SettingLabels> labels{};
    // What the settings window shows instead of `labels`, where it differs.
    std::optional<SettingLabels> windowLabels{};
    // The setting's slider in the settings window; switches have none.
    std::optional<SliderRange> slider{};

    SettingKind kind() const { return static_cast<SettingKind>(binding.index()); }
    bool pushesToEngine() const;
    // The registered default as the store holds it.
    std::optional<platform::SettingsValue> defaultValue() const;
};

// Every setting of the model, in the model's order: the switch that turns touch input on and off
// (not stored), then the fourteen stored settings.
std::span<const SettingRow> settingsTable();

// The row of the setting named `key`, if there is one.
const SettingRow* findSetting(std::string_view key);

// The labels the settings window shows for a setting: its window labels, else its labels, else
// the key with no description.
SettingLabels settingsWindowLabels(const SettingRow& row);

// "a number", "an integer", "true or false".
std::string_view kindDescription(SettingKind kind);

}  // namespace mivu
