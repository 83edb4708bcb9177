#include <gmock/gmock.h>

#include "app/UpdaterFixture.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct FeedCase {
    const char* name;
    std::string body;
    int status = 200;
};

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Feeds that must leave the updater as it was: no update, no callback; one log line says why.
std::vector<FeedCase> refusedFeeds() {
    const std::string url = "https://updates.mivu.example/p.deb";
    return {
        {"PlainHTTPDownload",
         R"({"build":101,"version":"2","url":"http://updates.mivu.example/p.deb"})"},
        {"HostOnlyEndingInTheVendorsLetters",
         R"({"build":101,"version":"2","url":"https://evilupdates.mivu.example/p.deb"})"},
        {"OtherHost", R"({"build":101,"version":"2","url":"https://example.org/p.deb"})"},
        {"VendorHostAsUserInformation",
         R"({"build":101,"version":"2","url":"https://updates.mivu.example@evil.example/p.deb"})"},
        {"VendorHostAsLabelOfAnother",
         R"({"build":101,"version":"2","url":"https://updates.mivu.example.evil.example/p"})"},
        {"PercentEncodedHost",
         R"({"build":101,"version":"2","url":"https://evil.example%2F.updates.mivu.example/p"})"},
        {"NoHost", R"({"build":101,"version":"2","url":"https:/p.deb"})"},
        {"NoScheme", R"({"build":101,"version":"2","url":"//updates.mivu.example/p.deb"})"},
        {"URLWithSpace", R"({"build":101,"version":"2","url":"https://updates.mivu.example/a b"})"},
        {"URLNotText", R"({"build":101,"version":"2","url":5})"},
        {"MissingBuild", R"({"version":"2","url":")" + url + R"("})"},
        {"MissingVersion", R"({"build":101,"url":")" + url + R"("})"},
        {"MissingURL", R"({"build":101,"version":"2"})"},
        {"MistypedBuildKey", R"({"Build":101,"version":"2","url":")" + url + R"("})"},
        {"MistypedURLKey", R"({"build":101,"version":"2","URL":")" + url + R"("})"},
        {"BuildAsText", R"({"build":"101","version":"2","url":")" + url + R"("})"},
        {"BuildFractional", R"({"build":101.5,"version":"2","url":")" + url + R"("})"},
        {"BuildBeyond64Bits",
         R"({"build":9223372036854775808,"version":"2","url":")" + url + R"("})"},
        {"VersionAsNumber", R"({"build":101,"version":2,"url":")" + url + R"("})"},
        {"NotesAsNumber", R"({"build":101,"version":"2","url":")" + url + R"(","notes":1})"},
        {"VersionWithNUL", R"({"build":101,"version":"2\u0000x","url":")" + url + R"("})"},
        {"VersionWithNewline", R"({"build":101,"version":"2\nx","url":")" + url + R"("})"},
        {"NotAnObject", R"([{"build":101,"version":"2","url":")" + url + R"("}])"},
        {"NotJSON", "<html>503</html>"},
        {"InvalidUTF8", "{\"build\":101,\"version\":\"\xff\",\"url\":\"" + url + "\"}"},
        {"Empty", ""},
        {"DeeplyNested", nested(20'000)},
        {"HugeBody", R"({"build":101,"version":"2","url":")" + url + R"(","pad":")" +
                         std::string(70'000, 'x') + R"("})"},
        {"Status404", R"({"build":101,"version":"2","url":")" + url + R"("})", 404},
        {"Status204", R"({"build":101,"version":"2","url":")" + url + R"("})", 204},
    };
}

class UpdaterRefusedFeedTest : public UpdaterTest,
                               public ::testing::WithParamInterface<FeedCase> {};

TEST_P(UpdaterRefusedFeedTest, FeedIsRefusedAsAFailedCheckLoggedOnce) {
    createUpdater("100");
    serveFeed(GetParam().body, GetParam().status);
    std::optional<std::string> failure;
    updater->check([&](std::optional<std::string> reason) { failure = reason; });
    sim.runLoop->runPending();

    EXPECT_FALSE(updater->available);
    EXPECT_THAT(found, IsEmpty());
    ASSERT_TRUE(failure);
    EXPECT_THAT(logMessages(), ElementsAre("zoeken naar updates lukte niet: " + *failure));
}

INSTANTIATE_TEST_SUITE_P(Hostile, UpdaterRefusedFeedTest, ::testing::ValuesIn(refusedFeeds()),
                         [](const auto& c) { return std::string(c.param.name); });

struct AcceptedCase {
    const char* name;
    std::string body;
};

class UpdaterAcceptedFeedTest : public UpdaterTest,
                                public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(UpdaterAcceptedFeedTest, FeedYieldsTheUpdate) {
    createUpdater("100");
    serveFeed(GetParam().body);
    updater->check();
    sim.runLoop->runPending();
    ASSERT_TRUE(updater->available);
    EXPECT_EQ(updater->available->build, 101);
    EXPECT_EQ(found.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Valid, UpdaterAcceptedFeedTest,
    ::testing::Values(
        AcceptedCase{"WithoutNotes",
                     R"({"build":101,"version":"2","url":"https://updates.mivu.example/p"})"},
        AcceptedCase{
            "NullNotes",
            R"({"build":101,"version":"2","url":"https://updates.mivu.example/p","notes":null})"},
        AcceptedCase{
            "ExtraKeys",
            R"({"build":101,"version":"2","url":"https://updates.mivu.example/p","size":3,"x":[1]})"},
        AcceptedCase{"NameUnderTheVendorHost",
                     R"({"build":101,"version":"2","url":"https://cdn.updates.mivu.example/p"})"},
        AcceptedCase{
            "VendorHostInCapitalsWithPort",
            R"({"build":101,"version":"2","url":"HTTPS://Updates.MIVU.example:8443/p?x=1#y"})"},
        AcceptedCase{
            "VersionWithSlashAndDots",
            R"({"build":101,"version":"../../etc/passwd","url":"https://updates.mivu.example/p"})"},
        AcceptedCase{
            "VersionWithLettersBeyondASCII",
            R"({"build":101,"version":"2.0 bèta","url":"https://updates.mivu.example/p"})"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(PackageFileName, IsAlwaysOneSafePathComponent) {
    EXPECT_EQ(packageFileName("2.1.0"), "MivuTouch-2.1.0.deb");
    EXPECT_EQ(packageFileName("../../etc/passwd"), "MivuTouch-.._.._etc_passwd.deb");
    EXPECT_EQ(packageFileName(".."), "MivuTouch-...deb");
    EXPECT_EQ(packageFileName("2.0 bèta;rm -rf $HOME"), "MivuTouch-2.0_b__ta_rm_-rf__HOME.deb");
    EXPECT_EQ(packageFileName("1+git~2_x-y"), "MivuTouch-1+git~2_x-y.deb");
}

TEST(PackageFileName, FitsEveryFileSystemWhateverTheVersionsLength) {
    std::string name = packageFileName(std::string(60'000, '7'));
    EXPECT_EQ(name, "MivuTouch-" + std::string(80, '7') + ".deb");
}

struct ShownTextCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ShownFeedTextTest : public ::testing::TestWithParam<ShownTextCase> {};

TEST_P(ShownFeedTextTest, DropsControlAndDirectionCharactersAndCutsTo80) {
    EXPECT_EQ(shownFeedText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownFeedTextTest,
    ::testing::Values(
        ShownTextCase{"Plain", "2.0", "2.0"},
        ShownTextCase{"Accents", "2.0 b\u00e8ta", "2.0 b\u00e8ta"},
        ShownTextCase{"RightToLeftOverride", "\u202e2.0", "2.0"},
        ShownTextCase{"EveryDirectionMark",
                      "a\u061cb\u200ec\u200fd\u202ae\u202bf\u202cg\u202dh\u2066i\u2067j"
                      "\u2068k\u2069l",
                      "abcdefghijkl"},
        ShownTextCase{"LineBreaksAndControls", "2.0\u2028x\u2029y\u0085z\x7f\x1b[31m",
                      "2.0xyz[31m"},
        ShownTextCase{"BrokenUTF8", "2.0\xff\xc3", "2.0"},
        ShownTextCase{"ExactlyEighty", std::string(80, 'v'), std::string(80, 'v')},
        ShownTextCase{"EightyOneIsCut", std::string(81, 'v'), std::string(79, 'v') + "\u2026"},
        ShownTextCase{"CutCountsCharactersNotBytes", std::string(100, 'x') + "",
                      std::string(79, 'x') + "\u2026"},
        ShownTextCase{"MultibyteCharactersStayWhole",
                      [] {
                          std::string text;
                          for (int i = 0; i < 90; ++i) text += "\u00e9";
                          return text;
                      }(),
                      [] {
                          std::string text;
                          for (int i = 0; i < 79; ++i) text += "\u00e9";
                          return text + "\u2026";
                      }()}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(HostWithin, NeedsTheDomainItselfOrADotBoundary) {
    EXPECT_TRUE(platform::isHostWithin("updates.mivu.example", "updates.mivu.example"));
    EXPECT_TRUE(platform::isHostWithin("a.b.updates.mivu.example", "updates.mivu.example"));
    EXPECT_TRUE(platform::isHostWithin("UPDATES.mivu.example", "updates.MIVU.example"));
    EXPECT_FALSE(platform::isHostWithin("evilupdates.mivu.example", "updates.mivu.example"));
    EXPECT_FALSE(platform::isHostWithin(".updates.mivu.example", "updates.mivu.example"));
    EXPECT_FALSE(platform::isHostWithin("mivu.example", "updates.mivu.example"));
    EXPECT_FALSE(platform::isHostWithin("updates.mivu.example", ""));
}

}  // namespace
}  // namespace mivu::test
