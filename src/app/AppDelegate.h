#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Updater.h"
#include "app/UserInterface.h"
#include "model/Subscription.h"
#include "model/Tapora.h"
#include "mouse_interface/NativeEventFilter.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/HID.h"
#include "platform/Shell.h"

namespace mivu {

// What a launch includes beyond the core.
struct LaunchOptions {
    // The installed application's own steps: registering the login item at the first launch and
    // starting the updater. The replay tool and most tests launch without them.
    bool shellSteps = true;
    std::shared_ptr<UserInterface> userInterface;
    // The application's terminate, which the quit item calls.
    std::function<void()> terminate;
};

// The application delegate: owns every long-lived object, builds the status menu at launch,
// carries the menu's actions and saves state at termination. Main thread only.
class AppDelegate {
  public:
    // Creates the model and the other long-lived objects; starts nothing.
    explicit AppDelegate(LaunchOptions options);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // Saves every display mapping, then stops the touch engine.
    void applicationWillTerminate();
    bool applicationSupportsSecureRestorableState() const { return true; }

    // Menu actions.
    void menuWillOpen();
    void toggleActivationMenu();
    void toggleLoginItem();
    void showPreferences();
    void updateMenuClicked();
    void showDebugOverlay(std::shared_ptr<PXMScreen> on, std::optional<LocationID> digitizer);

    std::unique_ptr<Tapora> model;
    std::unique_ptr<Updater> updater;
    std::shared_ptr<platform::StatusItem> statusItem;
    std::shared_ptr<platform::Menu> statusMenu;
    std::shared_ptr<platform::MenuItem> activationMenuItem;
    std::shared_ptr<platform::MenuItem> loginMenuItem;
    std::shared_ptr<platform::MenuItem> updateMenuItem;
    std::vector<Subscription> observers;
    // The driver of the touchscreen's own mouse interface and the event tap that silences its
    // native events. Shared: the seizer's translators and the filter's callback refer to them
    // weakly.
    std::shared_ptr<PointerSeizer> pointerSeizer;
    std::shared_ptr<NativeEventFilter> eventFilter;

  private:
    void buildStatusMenu();
    void createStatusItem();
    void observeConnectionState();
    void observeActivation();
    void writeStartLine(platform::HIDAccess inputMonitoring);
    void requestInputMonitoring();
    void setUpLoginItemOnce();
    bool needsSettingsWindowAtLaunch() const;

    // The launch steps of the mouse-interface driver (the pointer seizer and the native event
    // filter) and of the updater.
    void subscribeCursorReturnForPointerSeizer();
    void givePointerSeizerRotationSource();
    void startEventFilter();
    void handEventFilterToPointerSeizer();
    void givePointerSeizerScreenSource();
    void subscribePointerSeizerSettings();
    // Subscribes `apply(seizer, value)` to a model property, on the main queue.
    template <class T, class Apply>
    void feedPointerSeizer(Published<T>& property, Apply apply);
    void startUpdater();
    // The update item's title for what the updater offers now.
    void showUpdateOffer();
    void checkForUpdatesSoon();
    void installUpdate();
    void checkForUpdatesNow();

    LaunchOptions options_;
    // Menu actions and observers reach the delegate through this token, so that work still
    // queued when the delegate is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivu
