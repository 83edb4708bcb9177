#pragma once

#include <QWidget>
#include <functional>

#include "model/Tapora.h"
#include "ui/SettingControls.h"

namespace mivu::ui {

class DigitizerMappingView;
class DeviceAccessBanner;

// The settings form: the welcome section (while the accessibility permission is missing), the
// device-access banner (while the touchscreen's device nodes cannot be read), the switch that
// turns touch input on, the touchscreens and their displays, the gestures, the parameters and
// the troubleshooting settings with the version footer. Every control is bound to the model.
class SettingsView final : public QWidget {
  public:
    struct Actions {
        // The welcome section's button, after the model has asked for the permission.
        std::function<void()> closeWindow;
        // The mapping view's "Test".
        std::function<void(std::shared_ptr<PXMScreen>, std::optional<LocationID>)> test;
    };

    SettingsView(Tapora& model, Actions actions, QWidget* parent = nullptr);
    ~SettingsView() override;

    QWidget* welcomeSection() const { return welcomeSection_; }
    DeviceAccessBanner* deviceAccessBanner() const { return deviceAccessBanner_; }
    DigitizerMappingView* mappingView() const { return mappingView_; }

    // Asks the touch engine to make the system show its permission prompt, closes the window
    // (which saves the settings) and takes the permission as granted from then on, whatever the
    // user answers.
    void grantAccessibilityAccess();

  private:
    QWidget* makeWelcomeSection();
    QWidget* makeTop();
    QWidget* makeGestureSettings();
    QWidget* makeParameterSettings();
    QWidget* makeTroubleshootingSettings();
    QWidget* makeFooter();
    QWidget* makeDragPicker();

    Tapora& model_;
    Actions actions_;
    QWidget* welcomeSection_ = nullptr;
    DeviceAccessBanner* deviceAccessBanner_ = nullptr;
    DigitizerMappingView* mappingView_ = nullptr;
    Bindings bindings_;
};

// The picker's value for the two settings it stands for: 2 when click-on-lift is on, else 0 when
// one-finger scrolling is on, else 1.
int fingerDragChoice(bool clickOnLift, bool scrollingWithOneFinger);
// Sets the two settings for a chosen value: scrolling first, then click-on-lift.
void chooseFingerDrag(Tapora& model, int choice);

}  // namespace mivu::ui
