#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PXMGesture.h"
#include "engine/PXMTouch.h"
#include "engine/PXMTouchDelegate.h"
#include "engine/PXMTouchInputManager.h"
#include "model/ConnectionState.h"
#include "model/Digitizer.h"
#include "model/DigitizerConfig.h"
#include "model/Published.h"
#include "model/ScreenMatch.h"
#include "model/Signal.h"
#include "model/Subscription.h"
#include "output/PXMScreen.h"
#include "platform/RunLoop.h"

namespace mivu {

// The title and description the settings window shows for a setting.
struct UiLabels {
    std::string title;
    std::string description;
    bool operator==(const UiLabels&) const = default;
};

// The application's model: every user setting with its persistence, the connected touchscreens
// and displays with their mapping, the connection state, and the touch engine's delegate.
// One per process; main thread only.
class Tapora final : public PXMTouchDelegate {
  public:
    // Loads the stored mappings, takes the first display census, becomes the engine's delegate,
    // follows display changes, reads the settings into the engine and asks for the
    // accessibility permission.
    Tapora();
    ~Tapora() override;
    Tapora(const Tapora&) = delete;
    Tapora& operator=(const Tapora&) = delete;

    // Fires before any published property of the model changes.
    Signal<> objectWillChange;

    const std::shared_ptr<PXMTouchInputManager> touchManager;
    Published<std::vector<std::shared_ptr<PXMTouch>>> touches{{}, &objectWillChange};
    // The model's own subscriptions that push the engine settings into touchManager.
    std::vector<Subscription> observers;
    Published<bool> isPublishingMouseEventsEnabled{true, &objectWillChange};
    Published<ConnectionState> connectionState{ConnectionState::disconnected, &objectWillChange};
    Published<double> holdDuration{0.1, &objectWillChange};         // seconds
    Published<double> doubleClickDistance{3.0, &objectWillChange};  // millimetres
    Published<double> stationaryThreshold{0.2, &objectWillChange};
    Published<double> edgeDeadZone{0.0, &objectWillChange};
    Published<int64_t> errorResistance{0, &objectWillChange};
    Published<bool> ignoreOriginTouches{false, &objectWillChange};
    Published<bool> isScrollingWithOneFingerEnabled{false, &objectWillChange};
    Published<bool> isSecondaryClickEnabled{false, &objectWillChange};
    Published<bool> isMagnificationEnabled{false, &objectWillChange};
    Published<bool> isClickWindowToFrontEnabled{false, &objectWillChange};
    Published<bool> isCursorReturnEnabled{true, &objectWillChange};
    Published<bool> isClickOnLiftEnabled{false, &objectWillChange};
    Published<bool> isExclusiveAccessEnabled{false, &objectWillChange};
    Published<bool> areAdditionalDigitizerRotationSettingsVisible{false, &objectWillChange};
    Published<std::vector<std::shared_ptr<PXMScreen>>> connectedScreens{{}, &objectWillChange};
    Published<std::vector<Digitizer>> connectedDigitizers{{}, &objectWillChange};
    // The working mapping of each connected touchscreen.
    Published<DigitizerConfigs> digitizerConfigs{{}, &objectWillChange};

  private:
    // Every mapping stored so far, of connected touchscreens and others: what the store holds.
    DigitizerConfigs persistedConfigs;

  public:
    // The display that appeared last.
    std::optional<uint64_t> idOfLastAddedScreen;
    Published<bool> isAccessibilityAccessGranted{false, &objectWillChange};

    // Settings. Each change of a stored setting reaches the store within its assignment;
    // savePreferences() writes them all once more.
    void initPreferences();
    void savePreferences();
    // Labels of the setting named by `propertyPath` (a property name of the model); for a
    // setting without labels, the path as title and no description.
    static UiLabels uiLabels(std::string_view propertyPath);

    // Touchscreens, displays and mapping.
    ResolvedMapping resolvedMapping(LocationID locationID) const;
    std::shared_ptr<PXMScreen> newestScreen() const;
    void assignScreen(const std::shared_ptr<PXMScreen>& screen, LocationID locationID);
    void setRotation(double rotation, LocationID locationID);
    void persistMapping(LocationID locationID);
    void persistAllDigitizerMappings();
    void loadDigitizerConfigs();
    void screenParametersDidChange();

    // Connection state and accessibility.
    void updateConnectionState();
    void checkAccessibilityAccessGranted();

    // The touch engine's questions and reports.
    void touchesDidChange() override;
    void touchscreenDidConnectWithLocationID(uint32_t locationID) override;
    void touchscreenDidDisconnectWithLocationID(uint32_t locationID) override;
    std::shared_ptr<PXMScreen> touchscreenForLocationID(uint32_t locationID) override;
    PXMCursorAction actionForGesture(PXMGesture gesture) override;
    double digitizerRotationForLocationID(uint32_t locationID) override;

  private:
    void saveDigitizerConfigs();
    void leaveOutUnstorableConfigs();
    void setDigitizerConfig(LocationID locationID, const DigitizerConfig& config);
    // Steps of persistMapping() after the check that a working mapping exists.
    void storeMapping(LocationID locationID, DigitizerConfig config);
    void subscribeEngineSettings();
    void storeChanges();

    // The engine holds its delegate weakly. The model is not itself shared, so the engine's
    // reference shares this token instead and empties when the model goes.
    std::shared_ptr<bool> delegateLifetime_ = std::make_shared<bool>(true);
    platform::Cancellable screenParametersObservation_;
    // Store every stored setting the moment it changes.
    std::vector<Subscription> storingObservers_;
    // Locations whose mapping was left out of the store and logged, until one is stored again.
    std::set<LocationID> unstorableLogged_;
};

}  // namespace mivu
