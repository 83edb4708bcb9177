#include <gmock/gmock.h>

#include "app/AppFixture.h"
#include "app/UpdaterFixture.h"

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

// The alert answers the check the click started, as soon as that check has its answer.
TEST_F(UpdateMenuTest, CheckWithoutUpdateShowsUpToDateOnceTheFeedAnswers) {
    launchWithFeed(100);
    serve(feedURL(), feed(100), 5);
    sim.shell->bundleInfo["CFBundleShortVersionString"] = "0.1.0";
    ASSERT_TRUE(menu().choose("Zoek naar updates"));
    EXPECT_EQ(feedRequests(), 3u);
    sim.runLoop->advance(4.999);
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
    sim.runLoop->runPending();
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].informativeText, "Je hebt de nieuwste versie ().");
}

struct FailedCheckCase {
    const char* name;
    std::optional<platform::sim::SimHTTPReply> reply;
    std::string informativeText;
};

class UpdateMenuFailedCheckTest : public UpdateMenuTest,
                                  public ::testing::WithParamInterface<FailedCheckCase> {};

// No network is not "up-to-date".
TEST_P(UpdateMenuFailedCheckTest, SaysTheCheckFailedAndWhy) {
    launchWithShellSteps();
    if (GetParam().reply) sim.network->setReply(feedURL(), *GetParam().reply);
    menu().choose("Zoek naar updates");
    sim.runLoop->advance(Updater::kCheckDeadline);

    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].messageText, "Zoeken naar updates lukte niet");
    EXPECT_EQ(sim.shell->alerts[0].informativeText, GetParam().informativeText);
    EXPECT_TRUE(menu().item("Zoek naar updates"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateMenuFailedCheckTest,
    ::testing::Values(FailedCheckCase{"NoNetwork", std::nullopt,
                                      "Reden: geen verbinding met de server."},
                      FailedCheckCase{"ServerError", scriptedReply(503, "busy"),
                                      "Reden: de server antwoordde met status 503."},
                      FailedCheckCase{"FeedDrippingPastTheDeadline", scriptedReply(200, "{}", 600),
                                      "Reden: de server deed er te lang over."}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(UpdateMenuTest, UpdateFoundShowsNoAlert) {
    launchWithShellSteps();
    serve(feedURL(), feed(101), 4);
    menu().choose("Zoek naar updates");
    sim.runLoop->advance(10);
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
    EXPECT_TRUE(menu().item("Installeer update (2.0)\u2026"));
}

TEST_F(UpdateMenuTest, WithdrawnUpdateIsNoLongerOffered) {
    launchWithFeed(101);
    ASSERT_EQ(updateTitle(), "Installeer update (2.0)\u2026");
    serve(feedURL(), feed(100));
    updater().check();
    sim.runLoop->runPending();
    EXPECT_EQ(updateTitle(), "Zoek naar updates");

    menu().choose("Zoek naar updates");
    sim.runLoop->runPending();
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].messageText, "Mivu Touch is up-to-date");
}

TEST_F(UpdateMenuTest, TheOfferedVersionIsShownCutAndWithoutDirectionOverrides) {
    launchWithShellSteps();
    serve(feedURL(), R"({"build":101,"version":"\u202e)" + std::string(200, '1') + R"(","url":")" +
                         packageURL() + R"("})");
    updater().check();
    sim.runLoop->runPending();
    EXPECT_EQ(updateTitle(), "Installeer update (" + std::string(79, '1') + "\u2026)\u2026");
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

// While the installer is open a click starts no second download; once it has exited, installed
// or cancelled, the item offers the update again.
TEST_F(UpdateMenuTest, InstallKeepsTheDownloadTitleUntilTheInstallerExits) {
    launchWithFeed(101);
    serve(packageURL(), "package");
    serve(packageURL() + ".sig", "signature");
    sim.processes->setHandler(updater().configuration().verifierPath,
                              [](const auto&) { return std::optional<int>(0); });
    sim.processes->openedFilesStayOpen = true;
    menu().choose("Installeer update (2.0)\u2026");
    sim.runLoop->advance(3600);

    EXPECT_TRUE(menu().item("Update downloaden\u2026"));
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
    EXPECT_THAT(sim.processes->openedFiles,
                ElementsAre("/home/user/.cache/mivutouch/update-1/MivuTouch-2.0.deb"));
    auto packageRequests = [&] {
        size_t count = 0;
        for (const auto& request : sim.network->requests) count += request.url == packageURL();
        return count;
    };
    ASSERT_EQ(packageRequests(), 1u);
    menu().choose("Update downloaden\u2026");
    sim.runLoop->runPending();
    EXPECT_EQ(packageRequests(), 1u) << "no second download while the installer is open";

    sim.processes->closeOpenedFiles(1);
    sim.runLoop->runPending();
    EXPECT_EQ(updateTitle(), "Installeer update (2.0)\u2026");
    EXPECT_THAT(sim.shell->alerts, IsEmpty());
}

TEST_F(UpdateMenuTest, AStalledDownloadEndsAtItsDeadlineAndTheItemComesBack) {
    launchWithFeed(101);
    serve(packageURL(), "package", 24 * 3600);
    menu().choose("Installeer update (2.0)\u2026");
    sim.runLoop->advance(UpdateInstallation::kDownloadDeadline - 1);
    EXPECT_TRUE(menu().item("Update downloaden\u2026"));
    EXPECT_THAT(sim.shell->alerts, IsEmpty());

    sim.runLoop->advance(1);
    EXPECT_EQ(updateTitle(), "Installeer update\u2026");
    ASSERT_EQ(sim.shell->alerts.size(), 1u);
    EXPECT_EQ(sim.shell->alerts[0].informativeText,
              "Downloaden lukte niet (de server deed er te lang over).");
}

}  // namespace
}  // namespace mivu::test
