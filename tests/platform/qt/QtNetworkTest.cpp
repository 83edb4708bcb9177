#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/QtNetwork.h"
#include "support/HttpsServerSuite.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using platform::DataTaskResult;
using platform::DownloadTaskResult;
using platform::HTTPRequest;

// A client that trusts the test authority only, against the suite's two servers.
class QtNetworkTest : public HttpsServerSuite {
  protected:
    static HTTPRequest request(std::string url, uint64_t maxBodyBytes = 1 << 20) {
        HTTPRequest result;
        result.url = std::move(url);
        result.timeout = 20;
        result.ignoresCache = true;
        result.maxBodyBytes = maxBodyBytes;
        return result;
    }

    DataTaskResult get(const HTTPRequest& request) {
        std::optional<DataTaskResult> result;
        network.dataTask(request, [&](DataTaskResult r) { result = std::move(r); });
        EXPECT_TRUE(runQtUntil([&] { return result.has_value(); }));
        return result.value_or(DataTaskResult{});
    }

    platform::qt::QtNetworkFacility network{certificates->authority()};
};

TEST_F(QtNetworkTest, FetchesTheBodyWithTheRequestsHeaders) {
    server->serveText("/feed.json", R"({"build": 1})");
    auto r = request(server->url("/feed.json"));
    r.headers = {{"User-Agent", "MivuTouch-Linux/42"}};
    auto result = get(r);

    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(result.body, R"({"build": 1})");
    EXPECT_FALSE(result.error);
    auto received = server->requests().back();
    EXPECT_EQ(received["path"], "/feed.json");
    EXPECT_EQ(received["headers"]["User-Agent"], "MivuTouch-Linux/42");
}

TEST_F(QtNetworkTest, StatusOtherThan200IsAResponseNotAnError) {
    auto result = get(request(server->url("/missing")));
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 404);
    EXPECT_FALSE(result.error);
}

TEST_F(QtNetworkTest, CertificateOfAnUntrustedAuthorityFails) {
    untrusted->serveText("/feed.json", "{}");
    auto result = get(request(untrusted->url("/feed.json")));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.body);
    EXPECT_TRUE(untrusted->requests().empty());
}

TEST_F(QtNetworkTest, ClientWithoutTheTestAuthorityDoesNotTrustTheServer) {
    platform::qt::QtNetworkFacility systemTrust;
    std::optional<DataTaskResult> result;
    systemTrust.dataTask(request(server->url("/feed.json")),
                         [&](DataTaskResult r) { result = std::move(r); });
    ASSERT_TRUE(runQtUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error);
}

TEST_F(QtNetworkTest, CertificateForAnotherNameFails) {
    server->serveText("/feed.json", "{}");
    auto result = get(request(server->url("/feed.json", "127.0.0.2")));
    EXPECT_TRUE(result.error);
}

TEST_F(QtNetworkTest, BodyOverTheBoundIsRefused) {
    server->serveText("/big", std::string(2000, 'x'));
    auto result = get(request(server->url("/big"), 1999));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description, platform::kBodyTooLargeDescription);
    EXPECT_FALSE(result.body);

    auto exact = get(request(server->url("/big"), 2000));
    EXPECT_FALSE(exact.error);
    EXPECT_EQ(exact.body->size(), 2000u);
}

TEST_F(QtNetworkTest, TruncatedBodyIsAnError) {
    server->route("/cut",
                  {{"status", 200}, {"body", std::string(5000, 'y')}, {"truncate_to", 100}});
    auto result = get(request(server->url("/cut")));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.body);
}

struct RedirectCase {
    const char* name;
    std::string from;            // host of the request
    std::string to;              // scheme://host of the redirect
    std::string redirectDomain;  // of the request
    bool followed;
};

class QtRedirectTest : public QtNetworkTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(QtRedirectTest, FollowsOnlyToHTTPSOnTheSameHostOrWithinTheDomain) {
    const auto& c = GetParam();
    std::string target = c.to + ":" + std::to_string(server->port()) + "/target";
    server->redirect("/start", target);
    server->serveText("/target", "arrived");
    auto r = request("https://" + c.from + ":" + std::to_string(server->port()) + "/start");
    r.redirectDomain = c.redirectDomain;
    auto result = get(r);

    if (c.followed) {
        EXPECT_EQ(result.body, "arrived");
        EXPECT_EQ(result.response->url, target);
    } else {
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->description, "doorverwijzing naar een ander adres geweigerd");
        EXPECT_FALSE(result.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, QtRedirectTest,
    ::testing::Values(
        RedirectCase{"SameHost", "localhost", "https://localhost", "", true},
        RedirectCase{"IntoTheDomain", "127.0.0.1", "https://localhost", "localhost", true},
        RedirectCase{"OtherHost", "localhost", "https://127.0.0.1", "", false},
        RedirectCase{"OtherHostOutsideTheDomain", "localhost", "https://127.0.0.1", "localhost",
                     false},
        RedirectCase{"PlainHTTPOnTheSameHost", "localhost", "http://localhost", "", false}),
    [](const auto& c) { return std::string(c.param.name); });

class QtDownloadTest : public QtNetworkTest {
  protected:
    QtDownloadTest() { home.setVariable("TMPDIR", home.path()); }

    DownloadTaskResult download(const HTTPRequest& request) {
        std::optional<DownloadTaskResult> result;
        network.downloadTask(request, [&](DownloadTaskResult r) {
            if (r.file) {
                QFile file(QString::fromStdString(*r.file));
                file.open(QIODevice::ReadOnly);
                contents = file.readAll().toStdString();
                fileExistedDuringCompletion = true;
            }
            result = std::move(r);
        });
        EXPECT_TRUE(runQtUntil([&] { return result.has_value(); }));
        return result.value_or(DownloadTaskResult{});
    }
    TemporaryHome home;
    std::string contents;
    bool fileExistedDuringCompletion = false;
};

TEST_F(QtDownloadTest, StreamsTheBodyIntoATemporaryFileRemovedAfterwards) {
    std::string bytes(300'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
    server->serveBytes("/package.deb", bytes);
    auto result = download(request(server->url("/package.deb")));

    ASSERT_TRUE(result.file);
    EXPECT_TRUE(fileExistedDuringCompletion);
    EXPECT_EQ(contents, bytes);
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(*result.file)));
}

TEST_F(QtDownloadTest, TruncatedOrOversizedDownloadLeavesNoFile) {
    server->route("/cut.deb",
                  {{"status", 200}, {"body", std::string(50'000, 'z')}, {"truncate_to", 1000}});
    auto cut = download(request(server->url("/cut.deb")));
    EXPECT_TRUE(cut.error);
    EXPECT_FALSE(cut.file);

    server->serveText("/big.deb", std::string(5000, 'z'));
    auto big = download(request(server->url("/big.deb"), 4096));
    ASSERT_TRUE(big.error);
    EXPECT_EQ(big.error->description, platform::kBodyTooLargeDescription);
    EXPECT_FALSE(big.file);
}

// Servers that answer too slowly: each request fails with the user's reason in Dutch, within its
// bounds, and a download leaves no file.
struct SlowServerCase {
    const char* name;
    nlohmann::json route;
    double timeout;
    double deadline;
    std::string reason;
};

class QtSlowServerTest : public QtDownloadTest,
                         public ::testing::WithParamInterface<SlowServerCase> {};

TEST_P(QtSlowServerTest, FailsWithTheReasonAndNoFile) {
    const SlowServerCase& c = GetParam();
    server->route("/slow", c.route);
    auto r = request(server->url("/slow"));
    r.timeout = c.timeout;
    r.deadline = c.deadline;
    auto data = get(r);
    ASSERT_TRUE(data.error);
    EXPECT_EQ(data.error->description, c.reason);
    EXPECT_FALSE(data.body);

    auto file = download(r);
    ASSERT_TRUE(file.error);
    EXPECT_EQ(file.error->description, c.reason);
    EXPECT_FALSE(file.file);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, QtSlowServerTest,
    ::testing::Values(
        // A byte every 0.2 s never lets the stall timeout pass; only the deadline ends it.
        SlowServerCase{"DrippingPastTheDeadline",
                       {{"status", 200}, {"body", std::string(200, 'd')}, {"drip_interval", 0.2}},
                       5,
                       1.5,
                       platform::kDeadlinePassedDescription},
        SlowServerCase{"StalledMidBody",
                       {{"status", 200}, {"body", std::string(5000, 's')}, {"stall_after", 100}},
                       1,
                       0,
                       "de server antwoordde niet op tijd"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(QtDownloadTest, RedirectLoopSaysSo) {
    server->redirect("/loop.deb", server->url("/loop.deb"));
    auto result = download(request(server->url("/loop.deb")));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description, "te veel doorverwijzingen");
    EXPECT_FALSE(result.file);
}

TEST_F(QtDownloadTest, DownloadLandsInTheRequestedDirectory) {
    std::string directory = home.path() + "/private";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    server->serveText("/package.deb", "package");
    auto r = request(server->url("/package.deb"));
    r.downloadDirectory = directory;
    std::optional<std::string> file;
    network.downloadTask(r, [&](DownloadTaskResult result) { file = result.file.value_or(""); });
    ASSERT_TRUE(runQtUntil([&] { return file.has_value(); }));
    EXPECT_EQ(file->rfind(directory + "/", 0), 0u) << *file;
}

}  // namespace
}  // namespace mivu::test
