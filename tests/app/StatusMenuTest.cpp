#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AppFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using StatusMenuTest = AppTest;

TEST_F(StatusMenuTest, TogglingTouchTwiceRestoresTheModelAndTheItemFollowsAfterDelivery) {
    launch();
    auto item = menu().item("Touch aan");
    ASSERT_TRUE(item->isOn);

    menu().choose("Touch aan");
    EXPECT_FALSE(delegate().model->isPublishingMouseEventsEnabled.get());
    EXPECT_TRUE(item->isOn) << "the state follows only on the main queue";
    sim.runLoop->runPending();
    EXPECT_FALSE(item->isOn);

    menu().choose("Touch aan");
    EXPECT_TRUE(delegate().model->isPublishingMouseEventsEnabled.get());
    sim.runLoop->runPending();
    EXPECT_TRUE(item->isOn);
}

TEST_F(StatusMenuTest, TheActivationItemFollowsTheModelWhoeverChangesIt) {
    launch();
    delegate().model->isPublishingMouseEventsEnabled = false;
    sim.runLoop->runPending();
    EXPECT_FALSE(menu().item("Touch aan")->isOn);
}

TEST_F(StatusMenuTest, TheFirstLaunchRegistersTheLoginItemOnceAndRemembersIt) {
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 1);
    EXPECT_EQ(sim.settingsStorage->value("loginItemSetUp"), platform::SettingsValue(true));

    // The user turned it off; later launches leave that be.
    sim.loginItem->current = platform::LoginItemStatus::notRegistered;
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 1);

    // Without the remembered flag the next launch registers again.
    sim.settingsStorage->removeValue("loginItemSetUp");
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 2);
}

TEST_F(StatusMenuTest, AFailedFirstRegistrationIsLoggedAndTriedAgainAtTheNextLaunch) {
    sim.loginItem->failure = "geen toegang";
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 1);
    EXPECT_THAT(logMessages(),
                ElementsAre(StartsWith("start v"), "filter: actief",
                            "start bij inloggen: geen toegang; volgende start opnieuw",
                            "zoeken naar updates lukte niet: geen verbinding met de server"));
    EXPECT_FALSE(sim.settingsStorage->value("loginItemSetUp"));

    sim.loginItem->failure.reset();
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 2);
    EXPECT_EQ(sim.loginItem->current, platform::LoginItemStatus::enabled);
    EXPECT_EQ(sim.settingsStorage->value("loginItemSetUp"), platform::SettingsValue(true));
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 2);
}

// After a failed first registration the user turned start at login on from the menu: the next
// launch takes that for the set-up and registers nothing more.
TEST_F(StatusMenuTest, ALoginItemTheUserMadeAfterAFailureCountsAsSetUp) {
    sim.loginItem->failure = "geen toegang";
    launchWithShellSteps();
    sim.loginItem->failure.reset();
    menu().choose("Start bij inloggen");
    ASSERT_EQ(sim.loginItem->registrations, 2);
    launchWithShellSteps();
    EXPECT_EQ(sim.loginItem->registrations, 2);
    EXPECT_EQ(sim.settingsStorage->value("loginItemSetUp"), platform::SettingsValue(true));
}

TEST_F(StatusMenuTest, TheCoreLaunchLeavesTheLoginItemAlone) {
    launch();
    EXPECT_EQ(sim.loginItem->registrations, 0);
    EXPECT_FALSE(sim.settingsStorage->value("loginItemSetUp"));
}

TEST_F(StatusMenuTest, StartAtLoginTogglesTheLoginItemAndTheMenuShowsItWhenOpened) {
    launch();
    auto item = menu().item("Start bij inloggen");
    menu().open();
    EXPECT_FALSE(item->isOn);

    menu().choose("Start bij inloggen");
    EXPECT_EQ(sim.loginItem->current, platform::LoginItemStatus::enabled);
    EXPECT_FALSE(item->isOn) << "refreshed only when the menu opens";
    menu().open();
    EXPECT_TRUE(item->isOn);

    menu().choose("Start bij inloggen");
    EXPECT_EQ(sim.loginItem->current, platform::LoginItemStatus::notRegistered);
    menu().open();
    EXPECT_FALSE(item->isOn);
}

TEST_F(StatusMenuTest, OnlyAnEnabledLoginItemShowsAsOn) {
    launch();
    for (auto status :
         {platform::LoginItemStatus::requiresApproval, platform::LoginItemStatus::notFound}) {
        sim.loginItem->current = status;
        menu().open();
        EXPECT_FALSE(menu().item("Start bij inloggen")->isOn);
    }
}

TEST_F(StatusMenuTest, AFailedToggleOfTheLoginItemIsLogged) {
    launch();
    sim.loginItem->failure = "map niet schrijfbaar";
    menu().choose("Start bij inloggen");
    EXPECT_EQ(logMessages().back(), "start bij inloggen: map niet schrijfbaar");
}

TEST_F(StatusMenuTest, QuittingThroughTheMenuOrTheSystemSavesTheMappingThenStopsTheEngine) {
    for (bool throughMenu : {true, false}) {
        SCOPED_TRACE(throughMenu ? "menu" : "termination request");
        sim.settingsStorage->removeValue("digitizerConfigs");
        sim.shell->eventLoopStopped = false;
        auto touchscreen = plugTouchscreen();
        launch();
        ASSERT_EQ(delegate().model->connectedDigitizers.get().size(), 1u);

        if (throughMenu) {
            menu().choose("Stop Mivu Touch");
        } else {
            sim.shell->requestTermination();
            sim.runLoop->runPending();
        }
        EXPECT_TRUE(application->isTerminated());
        EXPECT_TRUE(sim.shell->eventLoopStopped);
        auto stored = sim.settingsStorage->value("digitizerConfigs");
        ASSERT_TRUE(stored);
        auto text = std::get<platform::SettingsData>(*stored);
        EXPECT_NE(std::string(text.begin(), text.end()).find("\"17825792\""), std::string::npos);
        // The engine stopped: the touchscreen is no longer connected.
        EXPECT_TRUE(delegate().model->connectedDigitizers.get().empty());
        sim.hid->unplug(touchscreen);
    }
}

TEST_F(StatusMenuTest, TheStatusIconFollowsTheConnectionState) {
    launch();
    sim.runLoop->runPending();
    EXPECT_THAT(statusItem().images, ElementsAre("rectangle.badge.xmark"));
    EXPECT_TRUE(statusItem().imageIsTemplate);

    auto touchscreen = plugTouchscreen();
    sim.runLoop->runPending();
    EXPECT_EQ(statusItem().images.back(), "hand.point.up.left");

    sim.hid->unplug(touchscreen);
    sim.runLoop->runPending();
    EXPECT_EQ(statusItem().images.back(), "rectangle.badge.xmark");

    // Connected to no display at all: uncertain.
    plugTouchscreen();
    sim.displays->setDisplays({});
    sim.runLoop->runPending();
    EXPECT_EQ(statusItem().images.back(), "rectangle.dashed");
}

TEST_F(StatusMenuTest, TheSettingsWindowOpensAtLaunchOnlyWithoutAccessibilityOrStatusArea) {
    struct Case {
        bool trusted;
        bool statusArea;
        int shown;
    };
    for (Case c : {Case{true, true, 0}, Case{false, true, 1}, Case{true, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.trusted << c.statusArea);
        ui->settingsWindowShown = 0;
        sim.accessibility->trusted = c.trusted;
        sim.shell->statusAreaAvailable = c.statusArea;
        launch();
        EXPECT_EQ(ui->settingsWindowShown, c.shown);
    }
}

TEST_F(StatusMenuTest, WithoutAStatusAreaTheLogSaysSoAndTheApplicationRunsOn) {
    sim.shell->statusAreaAvailable = false;
    launch();
    auto messages = logMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].rfind("geen systeemvak", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1].rfind("start v", 0), 0u);
    EXPECT_EQ(messages[2], "filter: actief");
    EXPECT_FALSE(application->isTerminated());
}

TEST_F(StatusMenuTest, SettingsItemOpensTheSettingsWindow) {
    sim.accessibility->trusted = true;
    launch();
    EXPECT_EQ(ui->settingsWindowShown, 0);
    menu().choose("Instellingen\u2026");
    EXPECT_EQ(ui->settingsWindowShown, 1);
}

TEST_F(StatusMenuTest, WorkQueuedForAGoneDelegateDoesNothing) {
    launch();
    delegate().model->connectionState = ConnectionState::uncertain;
    auto item = sim.shell->statusItems.at(0);
    size_t imagesBefore = item->images.size();
    dropApplication();
    sim.runLoop->runPending();
    EXPECT_EQ(item->images.size(), imagesBefore);
}

}  // namespace
}  // namespace mivu::test
