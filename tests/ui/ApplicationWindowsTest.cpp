// The windows as the application opens them: the delegate's launch, its menu and "Test".

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>

#include "UiFixture.h"
#include "app/Application.h"
#include "ui/DigitizerMappingView.h"
#include "ui/QtUserInterface.h"

namespace mivu::test {
namespace {

class ApplicationWindowsTest : public UiTest {
  protected:
    ApplicationWindowsTest() {
        attachDisplays(2);
        dropWindows = [this] {
            if (application) application->delegate().model->touchManager->stop();
            application.reset();
        };
    }

    void launch() {
        auto options = StartOptions::core();
        options.userInterface = userInterface;
        userInterface.reset();
        application = std::make_unique<Application>(options);
        settle();
        ui = static_cast<ui::QtUserInterface*>(options.userInterface.get());
    }

    Tapora& appModel() { return *application->delegate().model; }

    std::shared_ptr<UserInterface> userInterface = std::make_shared<ui::QtUserInterface>();
    std::unique_ptr<Application> application;
    ui::QtUserInterface* ui = nullptr;
};

TEST_F(ApplicationWindowsTest, LaunchWithoutAccessibilityOpensTheSettingsWindow) {
    sim.accessibility->trusted = false;
    launch();
    ASSERT_NE(ui->settingsWindow(), nullptr);
    EXPECT_TRUE(ui->settingsWindow()->isVisible());
}

TEST_F(ApplicationWindowsTest, SettingsItemShowsTheOneWindowAndTestOpensTheOverlay) {
    sim.accessibility->trusted = true;
    launch();
    EXPECT_EQ(ui->settingsWindow(), nullptr);
    sim.shell->statusMenu()->choose("Instellingen\u2026");
    settle();
    auto* window = ui->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    sim.shell->statusMenu()->choose("Instellingen\u2026");
    settle();
    EXPECT_EQ(ui->settingsWindow(), window);

    appModel().touchscreenDidConnectWithLocationID(kLocation);
    settle();
    auto* test =
        window->findChild<QPushButton*>(ui::DigitizerMappingView::testButtonName(kLocation));
    ASSERT_NE(test, nullptr);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_NE(ui->debugOverlay(), nullptr);
    // Opened from the focused settings window, the overlay gets the keyboard (for Ctrl+W).
    EXPECT_TRUE(waitFor([&] { return ui->debugOverlay()->isActiveWindow(); }));
    EXPECT_EQ(ui->debugOverlay()->view().locationID, kLocation);
    EXPECT_FALSE(appModel().isPublishingMouseEventsEnabled.get());
    ui->debugOverlay()->closeAction();
    EXPECT_TRUE(appModel().isPublishingMouseEventsEnabled.get());

    appModel().holdDuration = 0.04;
    window->close();
    EXPECT_EQ(sim.settingsStorage->value("holdDuration"), platform::SettingsValue(0.04));
}

}  // namespace
}  // namespace mivu::test
