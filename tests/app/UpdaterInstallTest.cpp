#include <gmock/gmock.h>

#include "app/UpdaterFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UpdaterInstallTest : public UpdaterTest {
  protected:
    static constexpr const char* kDirectory = "/home/user/.cache/mivutouch/update-1";
    static constexpr const char* kPackage =
        "/home/user/.cache/mivutouch/update-1/MivuTouch-2.0.deb";
    static constexpr const char* kSignature =
        "/home/user/.cache/mivutouch/update-1/MivuTouch-2.0.deb.sig";

    // A known update 2.0 (build 101) whose package and signature the server holds, and a
    // verifier that approves the package when it finds the signature next to it and is asked
    // for build 101 over the running 100.
    void SetUp() override {
        createUpdater("100");
        serveFeed(feed(101, "2.0"));
        updater->check();
        sim.runLoop->runPending();
        ASSERT_TRUE(updater->available);
        serve(kPackageURL, "package bytes");
        serve(std::string(kPackageURL) + ".sig", "signature bytes");
        sim.processes->setHandler(kVerifier, [this](const std::vector<std::string>& arguments) {
            bool signed_ = arguments.size() == 5 &&
                           sim.files->contents(arguments.back() + ".sig") == "signature bytes";
            bool build = arguments.size() == 5 && arguments[0] == "--build" &&
                         arguments[1] == "101" && arguments[2] == "--newer-than" &&
                         arguments[3] == "100";
            return std::optional<int>(!signed_ ? 1 : build ? 0 : 3);
        });
    }

    void install() {
        updater->install(
            [this](std::optional<std::string> error) { results.push_back(std::move(error)); });
        sim.runLoop->runPending();
    }

    std::vector<std::string> installLogLines() const {
        std::vector<std::string> lines;
        for (const auto& line : logMessages()) {
            if (line.rfind("update lukte niet: ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::optional<std::string>> results;
};

TEST_F(UpdaterInstallTest, ApprovedPackageIsOpenedFromItsPrivateDirectory) {
    install();

    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(sim.processes->runs,
                ElementsAre(platform::sim::SimProcessFacility::Run{
                    kVerifier, {"--build", "101", "--newer-than", "100", kPackage}}));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage));
    EXPECT_EQ(sim.files->contents(kPackage), "package bytes");
    EXPECT_EQ(sim.files->contents(kSignature), "signature bytes");
    EXPECT_TRUE(updater->available);  // kept: the item offers the install until a restart
    EXPECT_THAT(sim.files->privateDirectories, ElementsAre(kDirectory));
    EXPECT_THAT(installLogLines(), IsEmpty());
}

// The installation is over when the installer is closed again, whether it installed or the user
// cancelled it.
TEST_F(UpdaterInstallTest, CompletesOnceTheInstallerHasExited) {
    sim.processes->openedFilesStayOpen = true;
    install();
    sim.runLoop->advance(3600);
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage));
    EXPECT_THAT(results, IsEmpty());
    EXPECT_TRUE(updater->isInstalling());

    sim.processes->closeOpenedFiles(1);
    sim.runLoop->runPending();
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_FALSE(updater->isInstalling());
}

TEST_F(UpdaterInstallTest, DownloadsHaveAStallTimeoutAndAnOverallDeadline) {
    install();
    ASSERT_GE(sim.network->requests.size(), 3u);
    for (size_t download : {1u, 2u}) {
        EXPECT_EQ(sim.network->requests[download].timeout, 60) << download;
        EXPECT_EQ(sim.network->requests[download].deadline, 15 * 60) << download;
        EXPECT_EQ(sim.network->requests[download].downloadDirectory, kDirectory) << download;
    }
}

TEST_F(UpdaterInstallTest, PackageRequestIsBoundedByTheLimitSettingAndStaysOnTheVendorHost) {
    sim.settingsStorage->seed(Updater::kPackageLimitKey, int64_t{4096});
    install();

    ASSERT_GE(sim.network->requests.size(), 3u);
    const auto& package = sim.network->requests[1];
    EXPECT_EQ(package.url, kPackageURL);
    EXPECT_THAT(package.headers, IsEmpty());
    EXPECT_EQ(package.maxBodyBytes, 4096u);
    EXPECT_EQ(package.redirectDomain, kVendorHost);
    EXPECT_EQ(sim.network->requests[2].url, std::string(kPackageURL) + ".sig");
}

TEST_F(UpdaterInstallTest, PackageLimitDefaultsTo512MiB) {
    sim.settingsStorage->seed(Updater::kPackageLimitKey, int64_t{-1});
    install();
    EXPECT_EQ(sim.network->requests.at(1).maxBodyBytes, 512u * 1024u * 1024u);
}

TEST(UpdaterWithoutUpdate, InstallCompletesAtOnceWithNoUpdateFound) {
    platform::sim::SimPlatform sim;
    Updater updater({"100", "updates.mivu.example", "/bin/verify"});
    std::vector<std::optional<std::string>> results;
    updater.install([&](std::optional<std::string> error) { results.push_back(error); });

    EXPECT_THAT(results, ElementsAre("Geen update gevonden."));
    EXPECT_THAT(sim.network->requests, IsEmpty());
}

const std::string kNotApproved =
    "Het updatebestand is niet door de uitgever goedgekeurd en wordt niet geopend.";
const std::string kSharedTemporaryPackage = "/tmp/MivuTouch-2.0.deb";
const std::string kPackageAddress = "https://updates.mivu.example/touch/MivuTouch.deb";
const std::string kSignatureAddress = kPackageAddress + ".sig";

platform::sim::SimHTTPReply reply(int status, std::string body,
                                  std::optional<std::string> error = std::nullopt) {
    return {status, std::move(body), std::move(error), 0};
}

struct FailureCase {
    const char* name;
    std::function<void(platform::sim::SimPlatform&)> arrange;
    std::string error;
    bool verifierRuns = false;
};

std::vector<FailureCase> failures() {
    using Sim = platform::sim::SimPlatform;
    return {
        {"NoConnection", [](Sim& sim) { sim.network->replies.erase(kPackageAddress); },
         "Downloaden lukte niet (geen verbinding met de server)."},
        {"NotFoundWithoutError",
         [](Sim& sim) { sim.network->setReply(kPackageAddress, reply(404, "gone")); },
         "Downloaden lukte niet (de server antwoordde met status 404)."},
        {"RedirectWithoutAnEnd",
         [](Sim& sim) { sim.network->setReply(kPackageAddress, reply(302, "")); },
         "Downloaden lukte niet (de server antwoordde met status 302)."},
        {"PastTheDownloadDeadline",
         [](Sim& sim) {
             auto dripping = reply(200, "package bytes");
             dripping.delay = 20 * 60;
             sim.network->setReply(kPackageAddress, dripping);
         },
         "Downloaden lukte niet (de server deed er te lang over)."},
        {"TransportErrorAfterPartOfTheBody",
         [](Sim& sim) {
             sim.network->setReply(kPackageAddress, reply(200, "pack", "verbinding verbroken"));
         },
         "Downloaden lukte niet (verbinding verbroken)."},
        {"LargerThanTheLimit",
         [](Sim& sim) { sim.settingsStorage->seed(Updater::kPackageLimitKey, int64_t{12}); },
         "Downloaden lukte niet (bestand te groot)."},
        {"NoPrivateDirectory", [](Sim& sim) { sim.files->privateDirectoriesFail = true; },
         "Opslaan lukte niet."},
        {"SignatureMissing",
         [](Sim& sim) { sim.network->setReply(kSignatureAddress, reply(404, "")); }, kNotApproved},
        {"SignatureUnreachable", [](Sim& sim) { sim.network->replies.erase(kSignatureAddress); },
         kNotApproved},
        {"StaleSignatureOfAnEarlierDownloadIsNotUsed",
         [](Sim& sim) {
             sim.files->write(kSharedTemporaryPackage + ".sig", "signature bytes");
             sim.network->setReply(kSignatureAddress, reply(404, ""));
         },
         kNotApproved},
        {"SignatureRejected",
         [](Sim& sim) { sim.network->setReply(kSignatureAddress, reply(200, "forged")); },
         kNotApproved, true},
        {"VerifierCannotStart", [](Sim& sim) { sim.processes->handlers.clear(); }, kNotApproved,
         true},
        {"VerifierCrashes",
         [](Sim& sim) {
             sim.processes->setHandler("/usr/libexec/mivutouch/mivutouch-verify",
                                       [](const auto&) { return std::optional<int>(); });
         },
         kNotApproved, true},
        {"SignedPackageOfAnotherBuild",
         [](Sim& sim) {
             sim.processes->setHandler("/usr/libexec/mivutouch/mivutouch-verify",
                                       [](const auto&) { return std::optional<int>(3); });
         },
         "Het updatebestand is niet de aangekondigde nieuwere versie en wordt niet geopend.", true},
        {"NoApplicationOpensThePackage", [](Sim& sim) { sim.processes->opensFiles = false; },
         "Het updatebestand kon niet worden geopend.", true},
    };
}

class UpdaterInstallFailureTest : public UpdaterInstallTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdaterInstallFailureTest, FailureIsReportedAndLoggedOnceAndThePackageNeverOpened) {
    GetParam().arrange(sim);
    install();
    sim.runLoop->advance(UpdateInstallation::kDownloadDeadline * 2);

    EXPECT_THAT(results, ElementsAre(GetParam().error));
    EXPECT_THAT(installLogLines(), ElementsAre("update lukte niet: " + GetParam().error));
    EXPECT_THAT(sim.processes->openedFiles, IsEmpty());
    EXPECT_EQ(sim.processes->runs.size(), GetParam().verifierRuns ? 1u : 0u);
    EXPECT_THAT(sim.files->privateDirectories, IsEmpty()) << "nothing of a failed run is kept";
    EXPECT_FALSE(updater->isInstalling());
}

INSTANTIATE_TEST_SUITE_P(Failures, UpdaterInstallFailureTest, ::testing::ValuesIn(failures()),
                         [](const auto& c) { return std::string(c.param.name); });

// Files another user put at the names the shared temporary directory would have had block
// nothing.
TEST_F(UpdaterInstallTest, EachInstallationDownloadsIntoANewPrivateDirectory) {
    sim.files->write(kSharedTemporaryPackage, "someone else's");
    sim.files->undeletable.insert(kSharedTemporaryPackage);
    install();
    install();
    const std::string second = "/home/user/.cache/mivutouch/update-2/MivuTouch-2.0.deb";
    EXPECT_THAT(results, ElementsAre(std::nullopt, std::nullopt));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage, second));
    EXPECT_EQ(sim.files->contents(second), "package bytes");
}

TEST_F(UpdaterInstallTest, VersionWithSlashesLandsDirectlyInThePrivateDirectory) {
    serveFeed(feed(101, "../../etc/passwd"));
    updater->check();
    sim.runLoop->runPending();
    install();

    const std::string target = std::string(kDirectory) + "/MivuTouch-.._.._etc_passwd.deb";
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(target));
    EXPECT_EQ(sim.files->contents(target), "package bytes");
}

TEST_F(UpdaterInstallTest, InstallUsesTheUpdateKnownWhenItStarted) {
    platform::sim::SimHTTPReply slow;
    slow.body = "package bytes";
    slow.delay = 5;
    sim.network->setReply(kPackageURL, slow);
    updater->install([this](std::optional<std::string> error) { results.push_back(error); });
    serveFeed(feed(102, "3.0", "https://updates.mivu.example/other.deb"));
    updater->check();
    sim.runLoop->advance(10);

    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage));
}

TEST_F(UpdaterInstallTest, AClickWhileAnInstallationRunsStartsNoSecond) {
    platform::sim::SimHTTPReply slow;
    slow.body = "package bytes";
    slow.delay = 5;
    sim.network->setReply(kPackageURL, slow);
    updater->install([this](std::optional<std::string> error) { results.push_back(error); });
    updater->install([this](std::optional<std::string> error) { results.push_back(error); });
    sim.runLoop->advance(10);

    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage));
    EXPECT_EQ(sim.network->requests.size(), 3u);  // feed, package, signature: once each

    // Once it is over, the next click installs again.
    updater->install([this](std::optional<std::string> error) { results.push_back(error); });
    sim.runLoop->advance(10);
    EXPECT_THAT(results, ElementsAre(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace mivu::test
