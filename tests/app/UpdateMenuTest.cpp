#include <gmock/gmock.h>

#include "app/AppFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The update item of the status menu with the updater behind it, on a scripted vendor server.
class UpdateMenuTest : public AppTest {
  protected:
    void SetUp() override { sim.shell->bundleInfo["CFBundleVersion"] = "100"; }

    Updater& updater() { return *delegate().updater; }
    std::string feedURL() { return updater().updateFeedURL().text; }
    std::string packageURL() {
        return "https://" + updater().configuration().vendorUpdateHost + "/MivuTouch-2.0.deb";
    }
    std::string feed(int64_t build) {
        return R"({"build":)" + std::to_string(build) + R"(,"version":"2.0","url":")" +
               packageURL() + R"("})";
    }
    void serve(const std::string& url, std::string body, double delay = 0) {
        platform::sim::SimHTTPReply reply;
        reply.body = std::move(body);
        reply.delay = delay;
        sim.network->setReply(url, reply);
    }
    // Launches with the vendor's feed holding `build`.
    void launchWithFeed(int64_t build) {
        launchWithShellSteps();
        serve(feedURL(), feed(build));
        // The launch's check went out before the feed was scripted; the first turn of the loop
        // answers it as unreachable. Check again now that the server answers.
        updater().check();
        sim.runLoop->runPending();
    }
    size_t feedRequests() {
        size_t count = 0;
        for (const auto& request : sim.network->requests) count += request.url == feedURL();
        return count;
    }
    std::string updateTitle() {
        return std::static_pointer_cast<platform::sim::SimMenuItem>(delegate().updateMenuItem)
            ->title;
    }
};

TEST_F(UpdateMenuTest, LaunchStartsTheChecksAndNamesTheFoundVersion) {
    launchWithShellSteps();
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(updateTitle(), "Zoek naar updates");
}

TEST_F(UpdateMenuTest, FoundUpdateRetitlesTheItem) {
    launchWithFeed(101);
    EXPECT_EQ(updateTitle(), "Installeer update (2.0)\u2026");
}

TEST_F(UpdateMenuTest, OpeningTheMenuChecksAtMostOnceInHalfAnHour) {
    launchWithShellSteps();
    menu().open();
    sim.runLoop->advance(1'000);
    menu().open();
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(801);
    menu().open();
    menu().open();
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(UpdateMenuTest, CheckWithoutUpdateShowsUpToDateAfterThreeSeconds) {
    launchWithFeed(100);
    sim.shell->bundleInfo["CFBundleShortVersionString"] = "0.1.0";
    ASSERT_TRUE(menu().choose("Zoek naar updates"));
    EXPECT_EQ(feedRequests(), 3u);
    sim.runLoop->advance(2.999);
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
    sim.runLoop->advance(0.001);
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].messageText, "Mivu Touch is up-to-date");
    EXPECT_EQ(sim.shell->alerts[0].informativeText, "Je hebt de nieuwste versie (0.1.0).");
}

TEST_F(UpdateMenuTest, UpToDateAlertWithoutShortVersionHasAnEmptyOne) {
    sim.shell->bundleInfo.erase("CFBundleShortVersionString");
    launchWithFeed(100);
    menu().choose("Zoek naar updates");
    sim.runLoop->advance(3);
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].informativeText, "Je hebt de nieuwste versie ().");
}

TEST_F(UpdateMenuTest, UpdateFoundWithinThreeSecondsShowsNoAlert) {
    launchWithShellSteps();
    serve(feedURL(), feed(101), 2.5);
    menu().choose("Zoek naar updates");
    sim.runLoop->advance(3);
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
    EXPECT_TRUE(menu().item("Installeer update (2.0)\u2026"));
}

TEST_F(UpdateMenuTest, SlowCheckGivesTheUpToDateAlertAndRetitlesLater) {
    launchWithShellSteps();
    serve(feedURL(), feed(101), 4);
    menu().choose("Zoek naar updates");
    sim.runLoop->advance(3);
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].messageText, "Mivu Touch is up-to-date");
    sim.runLoop->advance(1);
    EXPECT_TRUE(menu().item("Installeer update (2.0)\u2026"));
}

TEST_F(UpdateMenuTest, KnownUpdateDownloadsAtOnceAndFailureShowsTheError) {
    launchWithFeed(101);
    size_t checks = feedRequests();
    ASSERT_TRUE(menu().choose("Installeer update (2.0)\u2026"));
    EXPECT_EQ(feedRequests(), checks);
    EXPECT_TRUE(menu().item("Update downloaden\u2026"));
    sim.runLoop->runPending();  // the package cannot be reached

    EXPECT_TRUE(menu().item("Installeer update\u2026"));
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].messageText, "Update lukte niet");
    EXPECT_EQ(sim.shell->alerts[0].informativeText,
              "Downloaden lukte niet (geen verbinding met de server).");
}

TEST_F(UpdateMenuTest, SuccessfulInstallKeepsTheDownloadTitleAndShowsNothing) {
    launchWithFeed(101);
    serve(packageURL(), "package");
    serve(packageURL() + ".sig", "signature");
    sim.processes->setHandler(updater().configuration().verifierPath,
                              [](const auto&) { return std::optional<int>(0); });
    menu().choose("Installeer update (2.0)\u2026");
    sim.runLoop->runPending();

    EXPECT_TRUE(menu().item("Update downloaden\u2026"));
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre("/tmp/MivuTouch-2.0.deb"));
}

}  // namespace
}  // namespace mivu::test
