#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/UserInterface.h"
#include "input/HIDTouchscreenManager.h"
#include "platform/sim/SimPlatform.h"
#include "support/TemporaryHome.h"

namespace mivu::test {

// Records the windows the delegate opens.
class RecordingUserInterface final : public UserInterface {
  public:
    void showSettingsWindow(Tapora&) override { ++settingsWindowShown; }
    void showDebugOverlay(Tapora&, std::shared_ptr<PXMScreen>, std::optional<LocationID>) override {
        ++overlayShown;
    }
    int settingsWindowShown = 0;
    int overlayShown = 0;
};

// The application on the simulated platform in a temporary home, launched the way the platform's
// event loop does it: construction, then the loop's first turn runs the launch.
class AppTest : public ::testing::Test {
  protected:
    static constexpr LocationID kLocation = 0x01100000;

    AppTest() {
        sim.shell->bundleInfo["CFBundleShortVersionString"] = "0.1.0";
        sim.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
    }

    void TearDown() override {
        dropApplication();
        CloseHIDManager();
        gSeizeTouchDevices = false;
        gTouchManager = nullptr;
    }

    // Starts and launches; any previous application quits first without saving.
    void launch(StartOptions options = StartOptions::core()) {
        dropApplication();
        options.userInterface = ui;
        application = std::make_unique<Application>(std::move(options));
        sim.runLoop->runPending();
    }
    // The core with the login item and the updater, but without sending the test's output into
    // the log.
    void launchWithShellSteps() {
        StartOptions options = StartOptions::core();
        options.shellSteps = true;
        launch(options);
    }

    // Ends the application as a crash would, without its terminate; the engine stops first so
    // that the input module's process-wide table refers to no engine that is gone.
    void dropApplication() {
        if (application && !application->isTerminated()) {
            application->delegate().model->touchManager->stop();
        }
        application.reset();
    }

    AppDelegate& delegate() { return application->delegate(); }
    platform::sim::SimMenu& menu() { return *sim.shell->statusMenu(); }
    platform::sim::SimStatusItem& statusItem() { return *sim.shell->statusItems.at(0); }

    // The messages of the log's lines, without their timestamps.
    std::vector<std::string> logMessages() const;

    std::shared_ptr<platform::sim::SimHIDDevice> plugTouchscreen();

    TemporaryHome home;
    platform::sim::SimPlatform sim;
    std::shared_ptr<RecordingUserInterface> ui = std::make_shared<RecordingUserInterface>();
    std::unique_ptr<Application> application;
};

}  // namespace mivu::test
