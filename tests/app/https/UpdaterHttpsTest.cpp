#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Updater.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/qt/QtNetwork.h"
#include "platform/qt/QtProcesses.h"
#include "platform/sim/SimPlatform.h"
#include "support/HttpsServerSuite.h"
#include "support/PackageSigning.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The real network, counting the requests it has answered, so that a test can wait for a check
// that ends silently.
class CountingNetwork final : public platform::NetworkFacility {
  public:
    explicit CountingNetwork(std::string authorities) : network_(std::move(authorities)) {}
    void dataTask(const platform::HTTPRequest& request, DataCompletion completion) override {
        network_.dataTask(request, [this, completion](platform::DataTaskResult result) {
            ++answered;
            completion(std::move(result));
        });
    }
    void downloadTask(const platform::HTTPRequest& request,
                      DownloadCompletion completion) override {
        network_.downloadTask(request, [this, completion](platform::DownloadTaskResult result) {
            ++answered;
            completion(std::move(result));
        });
    }
    int answered = 0;

  private:
    platform::qt::QtNetworkFacility network_;
};

// The signed package of build 101, made once for the test program.
const std::string& releasePackage() {
    static const std::string package = debianPackage("2.0+101");
    return package;
}

// The updater of build 100 for the vendor host "localhost", on the real network, files and
// processes, against Python's HTTPS server on 127.0.0.1 with a test authority that only this
// client trusts. The timers and settings are simulated; the package lands in the test home's
// cache, the verifier has the test key built in, and the desktop's opener is a script of the
// test that writes down what it was given.
class UpdaterHttpsTest : public HttpsServerSuite {
  protected:
    UpdaterHttpsTest() {
        home.setVariable("TMPDIR", home.path());
        writeFileText(opener(), "#!/bin/sh\necho \"$1\" >> \"$0.log\"\n");
        chmod(opener().c_str(), 0755);
        auto& services = platform::services();
        services.network = network;
        services.files = std::make_shared<platform::linux::LinuxFileFacility>();
        services.processes = std::make_shared<platform::qt::QtProcessFacility>(opener());
        useFeed(server->url("/touch/update.json"));
        serveRelease("2.0", 101);
    }

    std::string opener() const { return home.path() + "/opener"; }
    // The files the opener was given, one a line.
    std::vector<std::string> openedPaths() const {
        std::vector<std::string> paths;
        std::istringstream lines(fileText(opener() + ".log"));
        for (std::string line; std::getline(lines, line);) paths.push_back(line);
        return paths;
    }

    static std::string feed(int64_t build, const std::string& version, const std::string& url) {
        return R"({"build": )" + std::to_string(build) + R"(, "version": ")" + version +
               R"(", "url": ")" + url + R"(", "notes": null})";
    }
    void useFeed(const std::string& url) { sim.settings->setObject(Updater::kUpdateURLKey, url); }
    // The signed package of build 101 at /pkg.deb and a feed naming it as `build`.
    void serveRelease(const std::string& version, int64_t build) {
        server->serveText("/touch/update.json", feed(build, version, server->url("/pkg.deb")));
        server->serveBytes("/pkg.deb", releasePackage());
        server->serveBytes("/pkg.deb.sig", signPackage(releasePackage(), testSigningKeyPath()));
    }
    // The one private download directory made so far under the home's cache.
    std::string downloadDirectory() const {
        std::string parent = home.path() + "/.cache/mivutouch";
        std::vector<std::string> made;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
            made.push_back(entry.path().string());
        }
        return made.size() == 1 ? made[0] : "(" + std::to_string(made.size()) + " directories)";
    }

    // One check, waited for until its answer is in.
    void check() {
        updater =
            std::make_unique<Updater>(UpdaterConfiguration{"100", "localhost", MIVU_TEST_VERIFIER});
        int before = network->answered;
        updater->check();
        ASSERT_TRUE(runQtUntil([&] { return network->answered > before; }));
    }
    std::optional<std::string> install() {
        std::optional<std::optional<std::string>> result;
        updater->install([&](std::optional<std::string> error) { result = error; });
        EXPECT_TRUE(runQtUntil([&] { return result.has_value(); }));
        return result.value_or("(no completion)");
    }

    std::vector<std::string> logMessages() const { return home.logMessages(); }

    TemporaryHome home;
    platform::sim::SimPlatform sim;
    std::shared_ptr<CountingNetwork> network =
        std::make_shared<CountingNetwork>(certificates->authority());
    std::unique_ptr<Updater> updater;
};

TEST_F(UpdaterHttpsTest, NewerBuildIsFoundLoggedOnceInstalledAndOpened) {
    check();
    ASSERT_TRUE(updater->available);
    EXPECT_EQ(updater->available->version, "2.0");
    auto feedRequest = server->requests().back();
    EXPECT_EQ(feedRequest["path"], "/touch/update.json");
    EXPECT_EQ(feedRequest["headers"]["User-Agent"], "MivuTouch-Linux/100");

    int before = network->answered;
    updater->check();
    ASSERT_TRUE(runQtUntil([&] { return network->answered > before; }));
    EXPECT_THAT(logMessages(), ElementsAre("update beschikbaar: 2.0"));

    EXPECT_EQ(install(), std::nullopt);
    std::string package = downloadDirectory() + "/MivuTouch-2.0.deb";
    EXPECT_THAT(openedPaths(), ElementsAre(package));
    EXPECT_EQ(fileText(package), releasePackage());
}

// Only this user can enter the directory the package is verified and opened from, and its name
// is not known beforehand: a file another user put at the package's name anywhere blocks nothing.
TEST_F(UpdaterHttpsTest, PackageIsVerifiedAndOpenedInAPrivateDirectory) {
    writeFileText(home.path() + "/MivuTouch-2.0.deb", "planted");
    chmod((home.path() + "/MivuTouch-2.0.deb").c_str(), 0444);
    check();
    EXPECT_EQ(install(), std::nullopt);

    std::string directory = downloadDirectory();
    EXPECT_THAT(directory, StartsWith(home.path() + "/.cache/mivutouch/update-"));
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_THAT(openedPaths(), ElementsAre(directory + "/MivuTouch-2.0.deb"));
}

// Under a file-size limit (ulimit -f) the write past it fails the download; the signal that
// would otherwise end the application is ignored.
TEST_F(UpdaterHttpsTest, FileSizeLimitFailsTheDownloadInsteadOfEndingTheApplication) {
    std::string large = debianPackage("2.0+101", 256 * 1024);
    server->serveBytes("/pkg.deb", large);
    check();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto error = install();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(error,
              "Downloaden lukte niet (het bestand kon niet worden geschreven; schijf vol?).");
    EXPECT_THAT(openedPaths(), IsEmpty());
}

TEST_F(UpdaterHttpsTest, EqualAndOlderBuildsAreNoUpdate) {
    for (int64_t build : {100, 99}) {
        serveRelease("1.0", build);
        check();
        EXPECT_FALSE(updater->available) << build;
    }
    EXPECT_THAT(logMessages(), IsEmpty());
}

TEST_F(UpdaterHttpsTest, VersionWithSlashesAndDotsLandsDirectlyInTheTemporaryDirectory) {
    serveRelease("../../etc/x", 101);
    check();
    EXPECT_EQ(install(), std::nullopt);
    std::string package = downloadDirectory() + "/MivuTouch-.._.._etc_x.deb";
    EXPECT_THAT(openedPaths(), ElementsAre(package));
    EXPECT_EQ(fileText(package), releasePackage());
}

TEST_F(UpdaterHttpsTest, PackageRedirectOnTheSameHostIsFollowed) {
    server->serveText("/touch/update.json", feed(101, "2.0", server->url("/latest.deb")));
    server->redirect("/latest.deb", server->url("/pkg.deb"));
    server->serveBytes("/latest.deb.sig", signPackage(releasePackage(), testSigningKeyPath()));
    check();
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_THAT(openedPaths(), ElementsAre(downloadDirectory() + "/MivuTouch-2.0.deb"));
}

// Each feed is served, checked and (when it yields an update) installed; the outcome is the
// table of the closing note.
struct HostileCase {
    const char* name;
    std::function<void(UpdaterHttpsTest&)> arrange;
    // Absent: the feed is refused silently. Otherwise the install fails with a text starting so.
    std::optional<std::string> installError = std::nullopt;
};

class UpdaterHostileFeedTest : public UpdaterHttpsTest,
                               public ::testing::WithParamInterface<HostileCase> {
  public:
    static HttpsServer& trusted() { return *server; }
    static HttpsServer& untrustedServer() { return *untrusted; }
    platform::sim::SimPlatform& platform() { return sim; }
};

void serveFeedText(const std::string& text) {
    UpdaterHostileFeedTest::trusted().serveText("/touch/update.json", text);
}
std::string port() {
    return std::to_string(UpdaterHostileFeedTest::trusted().port());
}
std::string packageURL() {
    return UpdaterHostileFeedTest::trusted().url("/pkg.deb");
}

const std::string kNotApproved =
    "Het updatebestand is niet door de uitgever goedgekeurd en wordt niet geopend.";
const std::string kOtherBuild =
    "Het updatebestand is niet de aangekondigde nieuwere versie en wordt niet geopend.";

std::vector<HostileCase> hostileFeeds() {
    using T = UpdaterHttpsTest;
    // The bodies name the server's port, known only once the suite runs.
    auto feedWith = [](std::function<std::string()> body) {
        return [body](T&) { serveFeedText(body()); };
    };
    return {
        {"PlainHTTPDownload", feedWith([] {
             return std::string(R"({"build": 101, "version": "2.0", "url": "http://localhost:)" +
                                port() + R"(/pkg.deb"})");
         })},
        {"HostEndingInTheVendorHostsLetters", feedWith([] {
             return std::string(
                 R"({"build": 101, "version": "2.0", "url": "https://evillocalhost:)" + port() +
                 R"(/pkg.deb"})");
         })},
        {"MissingURL", feedWith([] { return std::string(R"({"build": 101, "version": "2.0"})"); })},
        {"MissingBuild", feedWith([] {
             return std::string(R"({"version": "2.0", "url": ")" + packageURL() + R"("})");
         })},
        {"MistypedURLKey", feedWith([] {
             return std::string(R"({"build": 101, "version": "2.0", "URL": ")" + packageURL() +
                                R"("})");
         })},
        {"MistypedBuildType", feedWith([] {
             return std::string(R"({"build": "101", "version": "2.0", "url": ")" + packageURL() +
                                R"("})");
         })},
        {"HugeBody", feedWith([] {
             return std::string(R"({"build": 101, "version": "2.0", "url": ")" + packageURL() +
                                R"(", "pad": ")" + std::string(70'000, ' ') + R"("})");
         })},
        {"VersionWithNUL", feedWith([] {
             return std::string(R"({"build": 101, "version": "2.0\u0000", "url": ")" +
                                packageURL() + R"("})");
         })},
        {"VersionWithNewline", feedWith([] {
             return std::string(R"({"build": 101, "version": "2.0\nrm", "url": ")" + packageURL() +
                                R"("})");
         })},
        {"FeedRedirectToAnotherHost",
         [](T&) {
             auto& s = UpdaterHostileFeedTest::trusted();
             s.serveText("/other.json",
                         R"({"build": 101, "version": "2.0", "url": ")" + packageURL() + R"("})");
             s.redirect("/touch/update.json", s.url("/other.json", "127.0.0.1"));
         }},
        {"InvalidCertificate",
         [](T& t) {
             auto& u = UpdaterHostileFeedTest::untrustedServer();
             u.serveText("/touch/update.json",
                         R"({"build": 101, "version": "2.0", "url": ")" + packageURL() + R"("})");
             static_cast<UpdaterHostileFeedTest&>(t).platform().settings->setObject(
                 Updater::kUpdateURLKey, u.url("/touch/update.json"));
         }},
        {"TruncatedDownload",
         [](T&) {
             UpdaterHostileFeedTest::trusted().serveBytes("/pkg.deb", releasePackage(),
                                                          {{"truncate_to", 100}});
         },
         "Downloaden lukte niet (de verbinding werd verbroken voor het einde)."},
        {"PackageRedirectLoop",
         [](T&) {
             auto& s = UpdaterHostileFeedTest::trusted();
             s.redirect("/pkg.deb", s.url("/pkg.deb"));
         },
         "Downloaden lukte niet (te veel doorverwijzingen)."},
        {"OlderSignedPackageNamedAsAnInventedBuild",
         [](T&) {
             auto& s = UpdaterHostileFeedTest::trusted();
             std::string older = debianPackage("1.0+90");
             s.serveText("/touch/update.json",
                         R"({"build": 999, "version": "9.9", "url": ")" + packageURL() + R"("})");
             s.serveBytes("/pkg.deb", older);
             s.serveBytes("/pkg.deb.sig", signPackage(older, testSigningKeyPath()));
         },
         kOtherBuild},
        {"PackageRedirectToAnotherHost",
         [](T&) {
             auto& s = UpdaterHostileFeedTest::trusted();
             s.redirect("/pkg.deb", s.url("/elsewhere.deb", "127.0.0.1"));
             s.serveBytes("/elsewhere.deb", releasePackage());
         },
         "Downloaden lukte niet (doorverwijzing naar een ander adres geweigerd)."},
        {"PackageOverTheLimit",
         [](T& t) {
             static_cast<UpdaterHostileFeedTest&>(t).platform().settings->setInteger(
                 Updater::kPackageLimitKey, 100);
         },
         "Downloaden lukte niet (bestand te groot)."},
        {"BadSignature",
         [](T&) {
             UpdaterHostileFeedTest::trusted().serveBytes("/pkg.deb.sig", std::string(64, 'S'));
         },
         kNotApproved},
        {"MissingSignature",
         [](T&) { UpdaterHostileFeedTest::trusted().serveText("/pkg.deb.sig", "gone", 404); },
         kNotApproved},
        {"SignatureByAnotherKey",
         [](T&) {
             UpdaterHostileFeedTest::trusted().serveBytes(
                 "/pkg.deb.sig", signPackage(releasePackage(), otherSigningKeyPath()));
         },
         kNotApproved},
    };
}

TEST_P(UpdaterHostileFeedTest, IsRefusedWithOneLogLineAndThePackageIsNeverOpened) {
    GetParam().arrange(*this);
    check();
    if (!GetParam().installError) {
        EXPECT_FALSE(updater->available);
        EXPECT_THAT(logMessages(), ElementsAre(StartsWith("zoeken naar updates lukte niet: ")));
    } else {
        ASSERT_TRUE(updater->available);
        auto error = install();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, *GetParam().installError);
        EXPECT_THAT(logMessages(), Contains("update lukte niet: " + *error));
    }
    EXPECT_THAT(openedPaths(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hostile, UpdaterHostileFeedTest, ::testing::ValuesIn(hostileFeeds()),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace mivu::test
