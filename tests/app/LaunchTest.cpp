#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AppFixture.h"
#include "log/LogFile.h"
#include "support/ChildProcess.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using LaunchTest = AppTest;

TEST_F(LaunchTest, ConstructionStartsNothingUntilTheEventLoopRuns) {
    application = std::make_unique<Application>(StartOptions::core());
    EXPECT_TRUE(sim.shell->isAccessory);
    EXPECT_TRUE(sim.shell->statusItems.empty());
    EXPECT_FALSE(fileExists(home.logPath()));
    EXPECT_EQ(sim.hid->accessRequests(), 0);

    sim.runLoop->runPending();
    EXPECT_EQ(sim.shell->statusItems.size(), 1u);
    EXPECT_THAT(logMessages(), ElementsAre("start v0.1.0, toegankelijkheid=false, "
                                           "invoermonitoring=ja, exclusief=true",
                                           "filter: actief"));
}

TEST_F(LaunchTest, TheStatusMenuHasItsItemsInOrderWithTheirKeysAndStates) {
    launch();
    EXPECT_THAT(
        menu().describe(),
        ElementsAre("Touch aan (on)", "---", "Instellingen\u2026 [Ctrl+,]", "Start bij inloggen",
                    "Zoek naar updates", "---", "Stop Mivu Touch [Ctrl+q]"));
    EXPECT_EQ(statusItem().menu, sim.shell->statusMenu());
}

TEST_F(LaunchTest, TheStartLineTellsVersionPermissionsAndExclusiveAccess) {
    struct Case {
        platform::HIDAccess access;
        bool trusted;
        bool exclusive;
        bool withVersion;
        std::string line;
    };
    const Case cases[] = {
        {platform::HIDAccess::Granted, true, false, true,
         "start v0.1.0, toegankelijkheid=true, invoermonitoring=ja, exclusief=false"},
        {platform::HIDAccess::Denied, false, true, true,
         "start v0.1.0, toegankelijkheid=false, invoermonitoring=geweigerd, exclusief=true"},
        {platform::HIDAccess::Unknown, true, false, false,
         "start v?, toegankelijkheid=true, invoermonitoring=onbekend, exclusief=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(home.logPath());
        sim.hid->setAccess(c.access);
        sim.accessibility->trusted = c.trusted;
        sim.settingsStorage->setValue("isExclusiveAccessEnabled", c.exclusive);
        if (!c.withVersion) sim.shell->bundleInfo.clear();
        launch();
        ASSERT_FALSE(logMessages().empty());
        EXPECT_EQ(logMessages().front(), c.line);
    }
}

TEST_F(LaunchTest, InputMonitoringIsRequestedOnlyWhenNotGrantedRightAfterTheStartLine) {
    launch();
    EXPECT_EQ(sim.hid->accessRequests(), 0);
    ASSERT_EQ(logMessages().size(), 2u);
    EXPECT_EQ(logMessages()[1], "filter: actief");

    for (auto access : {platform::HIDAccess::Denied, platform::HIDAccess::Unknown}) {
        std::filesystem::remove(home.logPath());
        sim.hid->setAccess(access);
        int requestsBefore = sim.hid->accessRequests();
        launch();
        EXPECT_EQ(sim.hid->accessRequests(), requestsBefore + 1);
        auto messages = logMessages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[1], "invoermonitoring gevraagd: false");
        EXPECT_EQ(messages[2], "filter: actief");
    }
}

TEST_F(LaunchTest, ARefusedRequestIsFollowedByWhatTheUserMustDo) {
    sim.hid->setAccess(platform::HIDAccess::Denied);
    sim.hid->setAccessAdvice("invoermonitoring: installeer de udev-regel");
    launch();
    auto messages = logMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], "invoermonitoring gevraagd: false");
    EXPECT_EQ(messages[2], "invoermonitoring: installeer de udev-regel");
    EXPECT_EQ(messages[3], "filter: actief");

    // Granted on request: no advice.
    std::filesystem::remove(home.logPath());
    sim.hid->setGrantOnRequest(true);
    launch();
    auto granted = logMessages();
    ASSERT_EQ(granted.size(), 3u);
    EXPECT_EQ(granted[1], "invoermonitoring gevraagd: true");
}

// A whole run of the installed application, in a child process since it sends standard output
// into the log: the input module's printed lines land in the log after the start line, because
// the engine starts after it; the quit saves the touchscreen's mapping while it is connected.
TEST_F(LaunchTest, AFullRunLogsTheStartBeforeTheEngineReportsTouchscreens) {
    plugTouchscreen();
    int status = inChildProcess([this] {
        launch(StartOptions{});
        if (!menu().choose("Stop Mivu Touch")) _exit(2);
        if (!sim.shell->eventLoopStopped) _exit(3);
        if (!sim.settingsStorage->value("digitizerConfigs")) _exit(4);
        application.reset();
    });
    ASSERT_EQ(status, 0);
    std::string log = fileText(home.logPath());
    auto start = log.find("Z start v0.1.0, toegankelijkheid=false, invoermonitoring=ja");
    auto connected = log.find("\nTouchscreen connected with locationID: 0x01100000\n");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(connected, std::string::npos) << log;
    EXPECT_LT(start, connected);
}

// A touchscreen's layout reaches the log through standard output only; a cable that reconnects
// over and over must still not grow the log past its limit. The connection after the log passed
// it begins a new log, which standard output follows, and keeps the old one as the previous log.
TEST_F(LaunchTest, ATouchscreenConnectingAfterTheLogPassedItsLimitBeginsANewLog) {
    int status = inChildProcess([this] {
        launch(StartOptions{});
        std::fputs(std::string(kLogSizeLimit, 'x').c_str(), stdout);
        std::puts("");
        plugTouchscreen();
        application->terminate();
        application.reset();
    });
    ASSERT_EQ(status, 0);
    std::string previous = fileText(home.logPath() + ".1");
    std::string log = fileText(home.logPath());
    EXPECT_NE(previous.find("Z start v0.1.0"), std::string::npos);
    EXPECT_EQ(previous.find("Touchscreen connected"), std::string::npos);
    EXPECT_LE(log.size(), kLogSizeLimit);
    EXPECT_NE(log.find(" log vervolgd; het vorige deel staat in MivuTouch.log.1\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_NE(log.find("\nTouchscreen connected with locationID: 0x01100000\n"), std::string::npos)
        << log.substr(0, 2000);
}

}  // namespace
}  // namespace mivu::test
