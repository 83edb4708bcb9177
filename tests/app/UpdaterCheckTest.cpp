#include <gmock/gmock.h>

#include "app/UpdaterFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST_F(UpdaterTest, FeedRequestIsUncachedWithTimeoutBoundAndBuildInUserAgent) {
    createUpdater("100");
    updater->check();

    ASSERT_EQ(sim.network->requests.size(), 1u);
    const auto& request = sim.network->requests[0];
    EXPECT_EQ(request.url, kFeedURL);
    EXPECT_THAT(request.headers, ElementsAre(Pair("User-Agent", "MivuTouch-Linux/100")));
    EXPECT_EQ(request.timeout, 20);
    EXPECT_EQ(request.deadline, 60);
    EXPECT_TRUE(request.ignoresCache);
    EXPECT_EQ(request.maxBodyBytes, 64u * 1024u);
    EXPECT_EQ(request.redirectDomain, kVendorHost);
}

struct BuildCase {
    int64_t feedBuild;
    bool isUpdate;
};

class UpdaterBuildTest : public UpdaterTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(UpdaterBuildTest, OnlyANewerBuildIsAnUpdate) {
    createUpdater("100");
    serveFeed(feed(GetParam().feedBuild, "2.0"));
    updater->check();
    sim.runLoop->runPending();

    if (GetParam().isUpdate) {
        ASSERT_TRUE(updater->available);
        EXPECT_EQ(updater->available->build, GetParam().feedBuild);
        EXPECT_EQ(updater->available->version, "2.0");
        EXPECT_EQ(updater->available->notes, "Sneller.");
        EXPECT_EQ(found.size(), 1u);
        EXPECT_THAT(updateLogLines(), ElementsAre("update beschikbaar: 2.0"));
    } else {
        EXPECT_FALSE(updater->available);
        EXPECT_THAT(found, IsEmpty());
        EXPECT_THAT(logMessages(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, UpdaterBuildTest,
                         ::testing::Values(BuildCase{101, true}, BuildCase{100, false},
                                           BuildCase{99, false}, BuildCase{-1, false}));

TEST_F(UpdaterTest, SameBuildFoundTwiceLogsOnceButReportsBothTimes) {
    createUpdater("100");
    serveFeed(feed(101, "2.0"));
    updater->check();
    sim.runLoop->runPending();
    updater->check();
    sim.runLoop->runPending();
    serveFeed(feed(102, "2.1"));
    updater->check();
    sim.runLoop->runPending();

    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(updater->available->build, 102);
    EXPECT_THAT(updateLogLines(),
                ElementsAre("update beschikbaar: 2.0", "update beschikbaar: 2.1"));
}

TEST_F(UpdaterTest, LaterFailedCheckKeepsTheKnownUpdate) {
    createUpdater("100");
    serveFeed(feed(101, "2.0"));
    updater->check();
    sim.runLoop->runPending();
    serveFeed("{}", 200);
    updater->check();
    serveFeed(feed(101), 500);
    updater->check();
    sim.runLoop->runPending();

    ASSERT_TRUE(updater->available);
    EXPECT_EQ(updater->available->build, 101);
    EXPECT_EQ(found.size(), 1u);
}

struct BundleCase {
    std::optional<std::string> bundleVersion;
    int64_t build;
};

class UpdaterBundleTest : public UpdaterTest, public ::testing::WithParamInterface<BundleCase> {};

TEST_P(UpdaterBundleTest, CurrentBuildIsTheBundleVersionAsDecimalIntegerElseZero) {
    createUpdater(GetParam().bundleVersion);
    EXPECT_EQ(updater->currentBuild, GetParam().build);
    updater->check();
    EXPECT_EQ(sim.network->requests.at(0).headers.at(0).second,
              "MivuTouch-Linux/" + std::to_string(GetParam().build));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, UpdaterBundleTest,
    ::testing::Values(BundleCase{"42", 42}, BundleCase{"+7", 7}, BundleCase{"-3", -3},
                      BundleCase{"1.2", 0}, BundleCase{std::nullopt, 0}, BundleCase{"", 0},
                      BundleCase{" 5", 0}, BundleCase{"5 ", 0}, BundleCase{"+-5", 0},
                      BundleCase{"99999999999999999999", 0}, BundleCase{"abc", 0}));

TEST_F(UpdaterTest, WithoutAnIntegerBundleVersionEveryPositiveBuildIsNewer) {
    createUpdater("1.2");
    serveFeed(feed(1));
    updater->check();
    sim.runLoop->runPending();
    EXPECT_TRUE(updater->available);
}

TEST_F(UpdaterTest, StartChecksAtOnceAndThenEveryDay) {
    createUpdater();
    updater->start();
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(86'399);
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(1);
    EXPECT_EQ(feedRequests(), 2u);
    sim.runLoop->advance(86'400);
    EXPECT_EQ(feedRequests(), 3u);
    EXPECT_EQ(updater->lastCheck, 2 * 86'400);
}

TEST_F(UpdaterTest, CheckSoonChecksOnlyMoreThanHalfAnHourAfterTheLastCheck) {
    createUpdater();
    updater->checkSoon();  // never checked: the last check lies in the distant past
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(600);
    updater->checkSoon();
    updater->checkSoon();
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(1'200);  // exactly 30 minutes: not more than the threshold
    updater->checkSoon();
    EXPECT_EQ(feedRequests(), 1u);
    sim.runLoop->advance(0.001);
    updater->checkSoon();
    EXPECT_EQ(feedRequests(), 2u);
    updater->checkSoon();
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(UpdaterTest, FailedCheckStillMovesTheLastCheckForward) {
    createUpdater();
    sim.runLoop->advance(5'000);
    updater->check();  // no reply scripted: the server cannot be reached
    sim.runLoop->runPending();
    EXPECT_EQ(updater->lastCheck, 5'000);
    sim.runLoop->advance(1'000);
    updater->checkSoon();
    EXPECT_EQ(feedRequests(), 1u);
}

TEST_F(UpdaterTest, ResultsArrivingAfterTheUpdaterIsGoneAreDropped) {
    createUpdater();
    platform::sim::SimHTTPReply slow;
    slow.body = feed(101);
    slow.delay = 5;
    sim.network->setReply(kFeedURL, slow);
    updater->start();
    updater.reset();
    sim.runLoop->advance(2 * 86'400);

    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_THAT(logMessages(), IsEmpty());
    EXPECT_THAT(found, IsEmpty());
}

// The feed a later check read is the newer one, whenever its answer arrives.
TEST_F(UpdaterTest, AnOlderChecksAnswerArrivingLaterChangesNothing) {
    createUpdater();
    platform::sim::SimHTTPReply slow;
    slow.body = feed(101, "2.0");
    slow.delay = 10;
    sim.network->setReply(kFeedURL, slow);
    updater->check();
    platform::sim::SimHTTPReply fast;
    fast.body = feed(102, "2.1");
    fast.delay = 1;
    sim.network->setReply(kFeedURL, fast);
    std::vector<std::optional<std::string>> answers;
    updater->check([&](std::optional<std::string> failure) { answers.push_back(failure); });
    sim.runLoop->advance(20);

    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].build, 102);
    EXPECT_EQ(updater->available->build, 102);
    EXPECT_THAT(updateLogLines(), ElementsAre("update beschikbaar: 2.1"));
    EXPECT_THAT(answers, ElementsAre(std::nullopt));
}

TEST_F(UpdaterTest, AFeedNamingNoNewerBuildWithdrawsTheOffer) {
    createUpdater("100");
    int withdrawn = 0;
    updater->onWithdrawn = [&] { ++withdrawn; };
    serveFeed(feed(101, "2.0"));
    updater->check();
    sim.runLoop->runPending();
    ASSERT_TRUE(updater->available);

    serveFeed(feed(100, "1.0"));
    updater->check();
    sim.runLoop->runPending();
    EXPECT_FALSE(updater->available);
    EXPECT_EQ(withdrawn, 1);
    updater->check();
    sim.runLoop->runPending();
    EXPECT_EQ(withdrawn, 1) << "nothing more to withdraw";
    EXPECT_THAT(logMessages(),
                ElementsAre("update beschikbaar: 2.0", "update niet meer beschikbaar: 2.0"));
}

// Each way a check can fail: the completion and the log name the reason; the offer stays.
struct CheckFailureCase {
    const char* name;
    platform::sim::SimHTTPReply reply;
    std::string reason;
};

platform::sim::SimHTTPReply unreachable() {
    platform::sim::SimHTTPReply reply;
    reply.statusCode.reset();
    reply.error = "geen verbinding met de server";
    return reply;
}

class UpdaterCheckFailureTest : public UpdaterTest,
                                public ::testing::WithParamInterface<CheckFailureCase> {};

TEST_P(UpdaterCheckFailureTest, IsReportedWithItsReasonLoggedOnceAndKeepsTheOffer) {
    createUpdater("100");
    serveFeed(feed(101, "2.0"));
    updater->check();
    sim.runLoop->runPending();
    sim.network->setReply(kFeedURL, GetParam().reply);
    std::vector<std::optional<std::string>> answers;
    for (int check = 0; check < 2; ++check) {
        updater->check([&](std::optional<std::string> failure) { answers.push_back(failure); });
        sim.runLoop->advance(Updater::kCheckDeadline + 1);
    }

    EXPECT_THAT(answers, ElementsAre(GetParam().reason, GetParam().reason));
    EXPECT_THAT(logMessages(), ElementsAre("update beschikbaar: 2.0",
                                           "zoeken naar updates lukte niet: " + GetParam().reason));
    ASSERT_TRUE(updater->available);
    EXPECT_EQ(updater->available->build, 101);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdaterCheckFailureTest,
    ::testing::Values(
        CheckFailureCase{"Unreachable", unreachable(), "geen verbinding met de server"},
        CheckFailureCase{"ServerError", scriptedReply(500, "oops"),
                         "de server antwoordde met status 500"},
        CheckFailureCase{"NotJSON", scriptedReply(200, "<html>"),
                         "de updategegevens zijn onleesbaar"},
        CheckFailureCase{
            "PackageElsewhere",
            scriptedReply(200, UpdaterTest::feed(102, "2.1", "https://evil.example/p.deb")),
            "het downloadadres is niet van de uitgever"},
        CheckFailureCase{"DrippingPastTheDeadline",
                         scriptedReply(200, UpdaterTest::feed(102), 3600),
                         "de server deed er te lang over"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(UpdaterTest, AFailureIsLoggedAgainAfterACheckThatSucceeded) {
    createUpdater("100");
    for (bool reachable : {false, true, false}) {
        if (reachable) {
            serveFeed(feed(100));
        } else {
            sim.network->replies.erase(kFeedURL);
        }
        updater->check();
        sim.runLoop->runPending();
    }
    EXPECT_THAT(logMessages(),
                ElementsAre("zoeken naar updates lukte niet: geen verbinding met de server",
                            "zoeken naar updates lukte niet: geen verbinding met de server"));
}

// A feed's version is shown in the menu and written to the log: a huge one is cut, and
// characters that would reorder or break the line around it are gone.
TEST_F(UpdaterTest, TheLoggedVersionIsCutAndFreeOfDirectionOverrides) {
    createUpdater("100");
    std::string version = "2.0\u202e" + std::string(60'000, '9');
    serveFeed(feed(101, version));
    updater->check();
    sim.runLoop->runPending();
    ASSERT_TRUE(updater->available);
    EXPECT_EQ(updater->available->version, "2.0\u202e" + std::string(60'000, '9'));
    EXPECT_THAT(updateLogLines(),
                ElementsAre("update beschikbaar: 2.0" + std::string(76, '9') + "\u2026"));
}

TEST_F(UpdaterTest, FeedAddressIsTheUpdateURLSettingWhenItHoldsAURL) {
    sim.settingsStorage->seed(Updater::kUpdateURLKey,
                              std::string("https://mirror.example.org/feed.json"));
    createUpdater();
    updater->check();
    EXPECT_EQ(sim.network->requests.at(0).url, "https://mirror.example.org/feed.json");
}

class UpdaterFeedSettingTest : public UpdaterTest,
                               public ::testing::WithParamInterface<platform::SettingsValue> {};

TEST_P(UpdaterFeedSettingTest, FeedAddressFallsBackToTheVendorsFeed) {
    sim.settingsStorage->seed(Updater::kUpdateURLKey, GetParam());
    createUpdater();
    updater->check();
    EXPECT_EQ(sim.network->requests.at(0).url, kFeedURL);
}

INSTANTIATE_TEST_SUITE_P(NotAURL, UpdaterFeedSettingTest,
                         ::testing::Values(platform::SettingsValue(std::string("not a url")),
                                           platform::SettingsValue(std::string("")),
                                           platform::SettingsValue(int64_t{42}),
                                           platform::SettingsValue(true)));

TEST_F(UpdaterTest, FeedAddressIsKeptOnceUsed) {
    createUpdater();
    updater->check();
    sim.settings->setObject(Updater::kUpdateURLKey, std::string("https://other.example/f.json"));
    updater->check();
    EXPECT_EQ(sim.network->requests.at(1).url, kFeedURL);
}

}  // namespace
}  // namespace mivu::test
