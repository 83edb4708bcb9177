#include <array>

#include "model/Tapora.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace mivu {

using platform::SettingsStore;

namespace {

constexpr const char* kHoldDuration = "holdDuration";
constexpr const char* kDoubleClickDistance = "doubleClickDistance";
constexpr const char* kStationaryThreshold = "stationaryThreshold";
constexpr const char* kEdgeDeadZone = "edgeDeadZone";
constexpr const char* kErrorResistance = "errorResistance";
constexpr const char* kIgnoreOriginTouches = "ignoreOriginTouches";
constexpr const char* kIsScrollingWithOneFingerEnabled = "isScrollingWithOneFingerEnabled";
constexpr const char* kIsSecondaryClickEnabled = "isSecondaryClickEnabled";
constexpr const char* kIsMagnificationEnabled = "isMagnificationEnabled";
constexpr const char* kIsClickWindowToFrontEnabled = "isClickWindowToFrontEnabled";
constexpr const char* kIsCursorReturnEnabled = "isCursorReturnEnabled";
constexpr const char* kIsClickOnLiftEnabled = "isClickOnLiftEnabled";
constexpr const char* kIsExclusiveAccessEnabled = "isExclusiveAccessEnabled";
constexpr const char* kAreAdditionalDigitizerRotationSettingsVisible =
    "areAdditionalDigitizerRotationSettingsVisible";

SettingsStore& defaults() {
    return *platform::services().settings;
}

// What a fresh installation runs with. The kinds matter: the two distances are registered as
// integers and read back as doubles.
platform::SettingsDictionary registeredDefaults() {
    return {
        {kHoldDuration, 0.1},
        {kDoubleClickDistance, int64_t{8}},
        {kStationaryThreshold, 0.1},
        {kEdgeDeadZone, int64_t{0}},
        {kErrorResistance, int64_t{4}},
        {kIgnoreOriginTouches, true},
        {kIsScrollingWithOneFingerEnabled, true},
        {kIsSecondaryClickEnabled, true},
        {kIsMagnificationEnabled, true},
        {kIsClickWindowToFrontEnabled, false},
        {kIsCursorReturnEnabled, true},
        {kIsClickOnLiftEnabled, false},
        {kIsExclusiveAccessEnabled, true},
        {kAreAdditionalDigitizerRotationSettingsVisible, false},
    };
}

struct LabelEntry {
    std::string_view propertyPath;
    std::string_view title;
    std::string_view description;
};

constexpr std::array kLabels{
    LabelEntry{"isPublishingMouseEventsEnabled", "Control Mouse with Touch",
               "Turns the driver on or off."},
    LabelEntry{"isScrollingWithOneFingerEnabled", "Scroll with one finger",
               "Scroll by dragging one finger over the touchscreen. If this option is disabled, "
               "you will move the cursor instead."},
    LabelEntry{"isSecondaryClickEnabled", "Secondary Click",
               "While your pointing finger is resting on the screen, tap another finger in "
               "proximity to it to generate a secondary click event at the location of the first "
               "finger."},
    LabelEntry{"isMagnificationEnabled", "Magnification",
               "Pinch two fingers to increase or decrease the size of the content. "
               "(EXPERIMENTAL)"},
    LabelEntry{"isClickWindowToFrontEnabled", "Bring Windows to Front",
               "When touching a window that is not frontmost, bring it to front first. "
               "(EXPERIMENTAL)"},
    LabelEntry{"isClickOnLiftEnabled", "Point and click",
               "Very reduced input set for exhibits: Move cursor by dragging, and click by "
               "releasing. Overrides scrolling and dragging functionality."},
    LabelEntry{"holdDuration", "Hold Duration",
               "How long do you have to hold finger to initiate hold&drag"},
    LabelEntry{"doubleClickDistance", "Double Click Zone",
               "How many mm can two taps be apart from each other to qualify double click"},
    LabelEntry{"stationaryThreshold", "Jitter Tolerance",
               "Increase, if taps and long presses are not registering reliably; decrease for "
               "more responsive dragging."},
    LabelEntry{"edgeDeadZone", "Edge Dead Zone",
               "Increase this value, to prevent touches from triggering mouse events at the "
               "screen edge."},
    LabelEntry{"ignoreOriginTouches", "Ignore Origin Touches",
               "If your touchscreen randomly sends coordinate (0,0) in its datastream, toggle "
               "this option to make input more stable."},
    LabelEntry{"errorResistance", "Error Resistance",
               "If your touchscreen is really unreliable at reporting touches, increase this "
               "slider to make inputs more stable at the cost of higher latency in detecting "
               "liftoffs."},
    LabelEntry{"isExclusiveAccessEnabled", "Exclusive Access",
               "This option should mitigate undesired mouse events created on some devices."},
    LabelEntry{"areAdditionalDigitizerRotationSettingsVisible", "Digitizer Rotation",
               "Adds a rotation control to each touchscreen. Only needed if the digitizer "
               "orientation in does not match your screen."},
};

}  // namespace

void Tapora::initPreferences() {
    SettingsStore& store = defaults();
    store.registerDefaults(registeredDefaults());

    holdDuration = store.doubleForKey(kHoldDuration);
    doubleClickDistance = store.doubleForKey(kDoubleClickDistance);
    stationaryThreshold = store.doubleForKey(kStationaryThreshold);
    edgeDeadZone = store.doubleForKey(kEdgeDeadZone);
    errorResistance = store.integerForKey(kErrorResistance);
    ignoreOriginTouches = store.boolForKey(kIgnoreOriginTouches);
    isExclusiveAccessEnabled = store.boolForKey(kIsExclusiveAccessEnabled);

    subscribeEngineSettings();

    isScrollingWithOneFingerEnabled = store.boolForKey(kIsScrollingWithOneFingerEnabled);
    isSecondaryClickEnabled = store.boolForKey(kIsSecondaryClickEnabled);
    isMagnificationEnabled = store.boolForKey(kIsMagnificationEnabled);
    isClickWindowToFrontEnabled = store.boolForKey(kIsClickWindowToFrontEnabled);
    isCursorReturnEnabled = store.boolForKey(kIsCursorReturnEnabled);
    isClickOnLiftEnabled = store.boolForKey(kIsClickOnLiftEnabled);
    areAdditionalDigitizerRotationSettingsVisible =
        store.boolForKey(kAreAdditionalDigitizerRotationSettingsVisible);
}

// Subscribing delivers the current value, so the engine receives every setting here and each
// later assignment within the assignment itself.
void Tapora::subscribeEngineSettings() {
    auto engine = touchManager;
    std::weak_ptr<PXMTouchInputManager> weakEngine = touchManager;
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(isPublishingMouseEventsEnabled.subscribe(
        [engine](bool value) { engine->postMouseEvents = value; }));
    subscriptions.push_back(
        holdDuration.subscribe([engine](double value) { engine->holdDuration = value; }));
    subscriptions.push_back(doubleClickDistance.subscribe(
        [engine](double value) { engine->doubleClickTolerance = value; }));
    subscriptions.push_back(stationaryThreshold.subscribe(
        [engine](double value) { engine->stationaryThreshold = value; }));
    subscriptions.push_back(
        edgeDeadZone.subscribe([engine](double value) { engine->edgeDeadZone = value; }));
    subscriptions.push_back(
        errorResistance.subscribe([engine](int64_t value) { engine->errorResistance = value; }));
    subscriptions.push_back(ignoreOriginTouches.subscribe(
        [engine](bool value) { engine->ignoreOriginTouches = value; }));
    subscriptions.push_back(isExclusiveAccessEnabled.subscribe([weakEngine](bool value) {
        if (auto current = weakEngine.lock()) current->setTouchscreensSeized(value);
    }));
    observers = std::move(subscriptions);
}

void Tapora::savePreferences() {
    SettingsStore& store = defaults();
    store.setDouble(kHoldDuration, holdDuration.get());
    store.setObject(kDoubleClickDistance, doubleClickDistance.get());
    store.setObject(kStationaryThreshold, stationaryThreshold.get());
    store.setObject(kEdgeDeadZone, edgeDeadZone.get());
    store.setInteger(kErrorResistance, errorResistance.get());
    store.setBool(kIgnoreOriginTouches, ignoreOriginTouches.get());
    store.setBool(kIsExclusiveAccessEnabled, isExclusiveAccessEnabled.get());
    store.setBool(kIsScrollingWithOneFingerEnabled, isScrollingWithOneFingerEnabled.get());
    store.setBool(kIsSecondaryClickEnabled, isSecondaryClickEnabled.get());
    store.setBool(kIsMagnificationEnabled, isMagnificationEnabled.get());
    store.setBool(kIsClickWindowToFrontEnabled, isClickWindowToFrontEnabled.get());
    store.setBool(kIsCursorReturnEnabled, isCursorReturnEnabled.get());
    store.setBool(kIsClickOnLiftEnabled, isClickOnLiftEnabled.get());
    store.setBool(kAreAdditionalDigitizerRotationSettingsVisible,
                  areAdditionalDigitizerRotationSettingsVisible.get());
}

UiLabels Tapora::uiLabels(std::string_view propertyPath) {
    for (const auto& entry : kLabels) {
        if (entry.propertyPath == propertyPath) {
            return {std::string(entry.title), std::string(entry.description)};
        }
    }
    return {std::string(propertyPath), {}};
}

}  // namespace mivu
