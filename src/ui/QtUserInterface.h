#pragma once

#include <memory>

#include "app/UserInterface.h"
#include "ui/DebugOverlay.h"
#include "ui/SettingsWindow.h"

namespace mivu::ui {

// The application's windows on Qt Widgets: the settings window and the debug overlay, each built
// on first use and kept. Needs a QApplication; main thread only.
class QtUserInterface final : public UserInterface {
  public:
    QtUserInterface();
    ~QtUserInterface() override;

    void showSettingsWindow(Tapora& model) override;
    // Switches pointer publishing off while the overlay is shown; closing it from inside
    // switches it back to what it was before the overlay was shown, however often it was shown
    // again meanwhile. Without any display there is nothing to show it on, and
    // publishing stays off.
    void showDebugOverlay(Tapora& model, std::shared_ptr<PXMScreen> screen,
                          std::optional<LocationID> digitizer) override;

    SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
    DebugOverlay* debugOverlay() const { return debugOverlay_.get(); }

  private:
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::unique_ptr<DebugOverlay> debugOverlay_;
    // Pointer publishing as it was before the overlay was shown.
    bool publishingBeforeOverlay_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivu::ui
