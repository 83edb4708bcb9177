#include "model/SettingsTable.h"

#include <array>

#include "model/Tapora.h"

namespace mivu {

namespace {

using Real = SettingBinding<double>;
using Integer = SettingBinding<int64_t>;
using Flag = SettingBinding<bool>;

const std::array kSettings{
    SettingRow{
        .key = "isPublishingMouseEventsEnabled",
        .stored = false,
        .binding =
            Flag{&Tapora::isPublishingMouseEventsEnabled,
                 [](PXMTouchInputManager& engine, bool value) { engine.postMouseEvents = value; }},
        .labels = SettingLabels{"Control Mouse with Touch", "Turns the driver on or off."},
        .windowLabels = SettingLabels{"Control Mouse with Touch", ""},
    },
    SettingRow{
        .key = "holdDuration",
        .registeredDefault = 0.1,
        .binding = Real{&Tapora::holdDuration, [](PXMTouchInputManager& engine,
                                                  double value) { engine.holdDuration = value; }},
        .labels = SettingLabels{"Hold Duration",
                                "How long do you have to hold finger to initiate hold&drag"},
        .slider = SliderRange{0.0, 0.16, 0.02},
    },
    SettingRow{
        .key = "doubleClickDistance",
        .registeredDefault = int64_t{8},
        .binding = Real{&Tapora::doubleClickDistance,
                        [](PXMTouchInputManager& engine, double value) {
                            engine.doubleClickTolerance = value;
                        }},
        .labels = SettingLabels{"Double Click Zone",
                                "How many mm can two taps be apart from each other to qualify "
                                "double click"},
        .slider = SliderRange{0, 8, 1},
    },
    SettingRow{
        .key = "stationaryThreshold",
        .registeredDefault = 0.1,
        .binding = Real{&Tapora::stationaryThreshold,
                        [](PXMTouchInputManager& engine, double value) {
                            engine.stationaryThreshold = value;
                        }},
        .labels = SettingLabels{"Jitter Tolerance",
                                "Increase, if taps and long presses are not registering "
                                "reliably; decrease for more responsive dragging."},
        .slider = SliderRange{0, 2, 0.1},
    },
    SettingRow{
        .key = "edgeDeadZone",
        .registeredDefault = int64_t{0},
        .binding = Real{&Tapora::edgeDeadZone, [](PXMTouchInputManager& engine,
                                                  double value) { engine.edgeDeadZone = value; }},
        .labels = SettingLabels{"Edge Dead Zone",
                                "Increase this value, to prevent touches from triggering mouse "
                                "events at the screen edge."},
        .slider = SliderRange{0, 30, 5},
    },
    SettingRow{
        .key = "errorResistance",
        .registeredDefault = int64_t{4},
        .binding = Integer{&Tapora::errorResistance,
                           [](PXMTouchInputManager& engine, int64_t value) {
                               engine.errorResistance = value;
                           }},
        .labels = SettingLabels{"Error Resistance",
                                "If your touchscreen is really unreliable at reporting touches, "
                                "increase this slider to make inputs more stable at the cost of "
                                "higher latency in detecting liftoffs."},
        .slider = SliderRange{0, 10, 1},
    },
    SettingRow{
        .key = "ignoreOriginTouches",
        .registeredDefault = true,
        .binding = Flag{&Tapora::ignoreOriginTouches,
                        [](PXMTouchInputManager& engine, bool value) {
                            engine.ignoreOriginTouches = value;
                        }},
        .labels = SettingLabels{"Ignore Origin Touches",
                                "If your touchscreen randomly sends coordinate (0,0) in its "
                                "datastream, toggle this option to make input more stable."},
    },
    SettingRow{
        .key = "isExclusiveAccessEnabled",
        .registeredDefault = true,
        .binding = Flag{&Tapora::isExclusiveAccessEnabled,
                        [](PXMTouchInputManager& engine, bool value) {
                            engine.setTouchscreensSeized(value);
                        },
                        /*holdsEngineWeakly=*/true},
        .labels = SettingLabels{"Exclusive Access",
                                "This option should mitigate undesired mouse events created on "
                                "some devices."},
    },
    SettingRow{
        .key = "isScrollingWithOneFingerEnabled",
        .registeredDefault = true,
        .binding = Flag{&Tapora::isScrollingWithOneFingerEnabled},
        .labels = SettingLabels{"Scroll with one finger",
                                "Scroll by dragging one finger over the touchscreen. If this "
                                "option is disabled, you will move the cursor instead."},
    },
    SettingRow{
        .key = "isSecondaryClickEnabled",
        .registeredDefault = true,
        .binding = Flag{&Tapora::isSecondaryClickEnabled},
        .labels = SettingLabels{"Secondary Click",
                                "While your pointing finger is resting on the screen, tap another "
                                "finger in proximity to it to generate a secondary click event at "
                                "the location of the first finger."},
    },
    SettingRow{
        .key = "isMagnificationEnabled",
        .registeredDefault = true,
        .binding = Flag{&Tapora::isMagnificationEnabled},
        .labels = SettingLabels{"Magnification",
                                "Pinch two fingers to increase or decrease the size of the "
                                "content. (EXPERIMENTAL)"},
    },
    SettingRow{
        .key = "isClickWindowToFrontEnabled",
        .registeredDefault = false,
        .binding = Flag{&Tapora::isClickWindowToFrontEnabled},
        .labels = SettingLabels{"Bring Windows to Front",
                                "When touching a window that is not frontmost, bring it to front "
                                "first. (EXPERIMENTAL)"},
    },
    SettingRow{
        .key = "isCursorReturnEnabled",
        .registeredDefault = true,
        .binding = Flag{&Tapora::isCursorReturnEnabled},
        // uiLabels() has no entry for it; the settings window labels it itself.
        .windowLabels = SettingLabels{"Muis blijft staan",
                                      "Na een tik of veeg op het touchscreen gaat de muis terug "
                                      "naar waar hij stond. Zo bedien je het ene scherm met de "
                                      "muis en het touchscreen met je vinger."},
    },
    SettingRow{
        .key = "isClickOnLiftEnabled",
        .registeredDefault = false,
        .binding = Flag{&Tapora::isClickOnLiftEnabled},
        .labels = SettingLabels{"Point and click",
                                "Very reduced input set for exhibits: Move cursor by dragging, "
                                "and click by releasing. Overrides scrolling and dragging "
                                "functionality."},
    },
    SettingRow{
        .key = "areAdditionalDigitizerRotationSettingsVisible",
        .registeredDefault = false,
        .binding = Flag{&Tapora::areAdditionalDigitizerRotationSettingsVisible},
        .labels = SettingLabels{"Digitizer Rotation",
                                "Adds a rotation control to each touchscreen. Only needed if the "
                                "digitizer orientation in does not match your screen."},
    },
};

}  // namespace

bool SettingRow::pushesToEngine() const {
    return std::visit([](const auto& bound) { return bound.pushToEngine != nullptr; }, binding);
}

std::optional<platform::SettingsValue> SettingRow::defaultValue() const {
    if (!registeredDefault) return std::nullopt;
    return std::visit([](auto value) { return platform::SettingsValue(value); },
                      *registeredDefault);
}

std::span<const SettingRow> settingsTable() {
    return kSettings;
}

const SettingRow* findSetting(std::string_view key) {
    for (const auto& row : kSettings) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

SettingLabels settingsWindowLabels(const SettingRow& row) {
    if (row.windowLabels) return *row.windowLabels;
    if (row.labels) return *row.labels;
    return {row.key, ""};
}

std::string_view kindDescription(SettingKind kind) {
    switch (kind) {
        case SettingKind::real:
            return "a number";
        case SettingKind::integer:
            return "an integer";
        case SettingKind::flag:
            return "true or false";
    }
    return "";
}

}  // namespace mivu
