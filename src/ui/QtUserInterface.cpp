#include "ui/QtUserInterface.h"

#include "app/Application.h"

namespace mivu::ui {

namespace {

// "Test" goes through the running application's delegate; without one it does nothing.
void testThroughDelegate(std::shared_ptr<PXMScreen> screen, std::optional<LocationID> digitizer) {
    if (auto* application = Application::shared()) {
        application->delegate().showDebugOverlay(std::move(screen), digitizer);
    }
}

}  // namespace

QtUserInterface::QtUserInterface() = default;

QtUserInterface::~QtUserInterface() {
    *alive_ = false;
    DebugOverlay::completion = nullptr;
}

void QtUserInterface::showSettingsWindow(Tapora& model) {
    if (!settingsWindow_) settingsWindow_ = SettingsWindow::window(model, testThroughDelegate);
    settingsWindow_->makeVisible();
}

void QtUserInterface::showDebugOverlay(Tapora& model, std::shared_ptr<PXMScreen> screen,
                                       std::optional<LocationID> digitizer) {
    // A Test while the overlay shows (from a settings window on another display) must not make
    // the overlay remember the switched-off state: closing it restores what was set before.
    bool shown = debugOverlay_ && debugOverlay_->isVisible();
    if (!shown) publishingBeforeOverlay_ = model.isPublishingMouseEventsEnabled.get();
    bool publishing = publishingBeforeOverlay_;
    model.isPublishingMouseEventsEnabled = false;
    std::weak_ptr<bool> alive = alive_;
    DebugOverlay::completion = [this, alive, &model, publishing] {
        if (!alive.lock()) return;
        if (debugOverlay_) debugOverlay_->dismiss();
        model.isPublishingMouseEventsEnabled = publishing;
    };
    if (!screen) {
        auto screens = PXMScreen::allScreens();
        if (screens.empty()) return;
        screen = screens.front();
    }
    if (!debugOverlay_) debugOverlay_ = DebugOverlay::overlay(model);
    debugOverlay_->makeVisible(*screen, digitizer);
}

}  // namespace mivu::ui
