#include <gmock/gmock.h>

#include "app/UpdaterFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UpdaterInstallTest : public UpdaterTest {
  protected:
    static constexpr const char* kPackage = "/tmp/MivuTouch-2.0.deb";
    static constexpr const char* kSignature = "/tmp/MivuTouch-2.0.deb.sig";

    // A known update 2.0 whose package and signature the server holds, and a verifier that
    // approves the package when it finds the signature next to it.
    void SetUp() override {
        createUpdater("100");
        serveFeed(feed(101, "2.0"));
        updater->check();
        sim.runLoop->runPending();
        ASSERT_TRUE(updater->available);
        serve(kPackageURL, "package bytes");
        serve(std::string(kPackageURL) + ".sig", "signature bytes");
        sim.processes->setHandler(kVerifier, [this](const std::vector<std::string>& arguments) {
            bool signed_ = arguments.size() == 1 &&
                           sim.files->contents(arguments[0] + ".sig") == "signature bytes";
            return std::optional<int>(signed_ ? 0 : 1);
        });
    }

    void install() {
        updater->install(
            [this](std::optional<std::string> error) { results.push_back(std::move(error)); });
        sim.runLoop->runPending();
    }

    std::vector<std::optional<std::string>> results;
};

TEST_F(UpdaterInstallTest, ApprovedPackageIsOpenedFromTheTemporaryDirectory) {
    install();

    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_THAT(sim.processes->runs,
                ElementsAre(platform::sim::SimProcessFacility::Run{kVerifier, {kPackage}}));
    EXPECT_THAT(sim.processes->openedFiles, ElementsAre(kPackage));
    EXPECT_EQ(sim.files->contents(kPackage), "package bytes");
    EXPECT_EQ(sim.files->contents(kSignature), "signature bytes");
    EXPECT_TRUE(updater->available);  // kept: the item offers the install until a restart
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
const std::string kPackagePath = "/tmp/MivuTouch-2.0.deb";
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
         "Downloaden lukte niet (geen internet?)."},
        {"TransportErrorAfterPartOfTheBody",
         [](Sim& sim) {
             sim.network->setReply(kPackageAddress, reply(200, "pack", "verbinding verbroken"));
         },
         "Downloaden lukte niet (verbinding verbroken)."},
        {"LargerThanTheLimit",
         [](Sim& sim) { sim.settingsStorage->seed(Updater::kPackageLimitKey, int64_t{12}); },
         "Downloaden lukte niet (bestand te groot)."},
        {"EarlierFileCannotBeRemoved",
         [](Sim& sim) {
             sim.files->write(kPackagePath, "someone else's");
             sim.files->undeletable.insert(kPackagePath);
         },
         "Opslaan lukte niet."},
        {"SignatureMissing",
         [](Sim& sim) { sim.network->setReply(kSignatureAddress, reply(404, "")); }, kNotApproved},
        {"SignatureUnreachable", [](Sim& sim) { sim.network->replies.erase(kSignatureAddress); },
         kNotApproved},
        {"StaleSignatureOfAnEarlierDownloadIsNotUsed",
         [](Sim& sim) {
             sim.files->write(kPackagePath + ".sig", "signature bytes");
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
        {"NoApplicationOpensThePackage", [](Sim& sim) { sim.processes->opensFiles = false; },
         "Het updatebestand kon niet worden geopend.", true},
    };
}

class UpdaterInstallFailureTest : public UpdaterInstallTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdaterInstallFailureTest, FailureIsReportedAndThePackageNeverOpened) {
    GetParam().arrange(sim);
    install();

    EXPECT_THAT(results, ElementsAre(GetParam().error));
    EXPECT_THAT(sim.processes->openedFiles, IsEmpty());
    EXPECT_EQ(sim.processes->runs.size(), GetParam().verifierRuns ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Failures, UpdaterInstallFailureTest, ::testing::ValuesIn(failures()),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(UpdaterInstallTest, EarlierFileAtTheTargetIsReplaced) {
    sim.files->write(kPackage, "old package");
    sim.files->write(kSignature, "old signature");
    install();
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_EQ(sim.files->contents(kPackage), "package bytes");
}

TEST_F(UpdaterInstallTest, VersionWithSlashesLandsDirectlyInTheTemporaryDirectory) {
    serveFeed(feed(102, "../../etc/passwd"));
    updater->check();
    sim.runLoop->runPending();
    install();

    const std::string target = "/tmp/MivuTouch-.._.._etc_passwd.deb";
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
