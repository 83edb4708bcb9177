#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "log/MivuLog.h"
#include "model/SettingsTable.h"
#include "model/Tapora.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace mivu {

using platform::SettingsStore;

namespace {

SettingsStore& defaults() {
    return *platform::services().settings;
}

platform::SettingsDictionary registeredDefaults() {
    platform::SettingsDictionary registered;
    for (const auto& row : settingsTable()) {
        if (auto value = row.defaultValue()) registered.emplace(row.key, *value);
    }
    return registered;
}

// The stored value of the row into its property, read as the row's kind.
void readSetting(Tapora& model, const SettingRow& row, const SettingsStore& store) {
    const std::string key(row.key);
    std::visit(
        [&](const auto& bound) {
            using Binding = std::decay_t<decltype(bound)>;
            auto& property = model.*bound.member;
            if constexpr (std::is_same_v<Binding, SettingBinding<double>>) {
                property = store.doubleForKey(key);
            } else if constexpr (std::is_same_v<Binding, SettingBinding<int64_t>>) {
                property = store.integerForKey(key);
            } else {
                property = store.boolForKey(key);
            }
        },
        row.binding);
}

// A setting's value under its key, of its kind.
template <class T>
void storeValue(SettingsStore& store, const std::string& key, const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        store.setDouble(key, value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        store.setInteger(key, value);
    } else {
        store.setBool(key, value);
    }
}

void writeSetting(const Tapora& model, const SettingRow& row, SettingsStore& store) {
    std::visit(
        [&](const auto& bound) {
            storeValue(store, std::string(row.key), (model.*bound.member).get());
        },
        row.binding);
}

// Stores each later value of the row's property within its assignment, so that a quit, a crash
// or a logout never loses a change the user made. The current value, delivered at once, came
// from the store or its defaults and is not written back.
Subscription storeEachChange(Tapora& model, const SettingRow& row) {
    return std::visit(
        [&](const auto& bound) {
            using Value = std::decay_t<decltype((model.*bound.member).get())>;
            auto current = std::make_shared<bool>(true);
            return (model.*bound.member)
                .subscribe([current, key = std::string(row.key)](const Value& value) {
                    if (std::exchange(*current, false)) return;
                    storeValue(defaults(), key, value);
                });
        },
        row.binding);
}

// The setting's value as a number, for a setting with a slider.
double numericValue(const Tapora& model, const SettingRow& row) {
    return std::visit(
        [&](const auto& bound) { return static_cast<double>((model.*bound.member).get()); },
        row.binding);
}

std::string numberText(const Tapora& model, const SettingRow& row) {
    return std::visit(
        [&](const auto& bound) {
            return platform::stringValue(platform::SettingsValue((model.*bound.member).get()))
                .value_or("?");
        },
        row.binding);
}

std::string numberText(double value) {
    return platform::stringValue(platform::SettingsValue(value)).value_or("?");
}

// A value the settings window cannot show is still used as stored; the line is what explains,
// say, a touchscreen that an error resistance of -1 leaves dead.
void logValueOutsideItsSlider(const Tapora& model, const SettingRow& row) {
    if (!row.stored || !row.slider) return;
    double value = numericValue(model, row);
    if (value >= row.slider->minimum && value <= row.slider->maximum) return;
    mivuLog("instelling " + std::string(row.key) + "=" + numberText(model, row) +
            " ligt buiten het bereik van het instellingenvenster (" +
            numberText(row.slider->minimum) + " tot " + numberText(row.slider->maximum) +
            "); de opgeslagen waarde geldt");
}

// Delivers each value of the row's property to the engine, the current one at once.
Subscription subscribeEngine(Tapora& model, const SettingRow& row,
                             const std::shared_ptr<PXMTouchInputManager>& engine) {
    return std::visit(
        [&](const auto& bound) {
            using Value = std::decay_t<decltype((model.*bound.member).get())>;
            auto push = bound.pushToEngine;
            if (bound.holdsEngineWeakly) {
                std::weak_ptr<PXMTouchInputManager> weakEngine = engine;
                return (model.*bound.member).subscribe([weakEngine, push](const Value& value) {
                    if (auto current = weakEngine.lock()) push(*current, value);
                });
            }
            return (model.*bound.member).subscribe([engine, push](const Value& value) {
                push(*engine, value);
            });
        },
        row.binding);
}

}  // namespace

// Reads the engine settings, subscribes the engine to them (which hands it every value at once),
// then reads the others: the order in which the engine first hears of them.
void Tapora::initPreferences() {
    SettingsStore& store = defaults();
    store.registerDefaults(registeredDefaults());
    for (const auto& row : settingsTable()) {
        if (row.stored && row.pushesToEngine()) readSetting(*this, row, store);
    }
    subscribeEngineSettings();
    for (const auto& row : settingsTable()) {
        if (row.stored && !row.pushesToEngine()) readSetting(*this, row, store);
    }
    for (const auto& row : settingsTable()) logValueOutsideItsSlider(*this, row);
    storeChanges();
}

void Tapora::storeChanges() {
    std::vector<Subscription> subscriptions;
    for (const auto& row : settingsTable()) {
        if (row.stored) subscriptions.push_back(storeEachChange(*this, row));
    }
    storingObservers_ = std::move(subscriptions);
}

// Subscribing delivers the current value, so the engine receives every setting here and each
// later assignment within the assignment itself.
void Tapora::subscribeEngineSettings() {
    std::vector<Subscription> subscriptions;
    for (const auto& row : settingsTable()) {
        if (row.pushesToEngine())
            subscriptions.push_back(subscribeEngine(*this, row, touchManager));
    }
    observers = std::move(subscriptions);
}

void Tapora::savePreferences() {
    SettingsStore& store = defaults();
    for (const auto& row : settingsTable()) {
        if (row.stored) writeSetting(*this, row, store);
    }
}

UiLabels Tapora::uiLabels(std::string_view propertyPath) {
    const SettingRow* row = findSetting(propertyPath);
    if (row && row->labels) {
        return {std::string(row->labels->title), std::string(row->labels->description)};
    }
    return {std::string(propertyPath), {}};
}

}  // namespace mivu
