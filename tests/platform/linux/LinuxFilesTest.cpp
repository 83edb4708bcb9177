#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/LinuxFiles.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

namespace fs = std::filesystem;

class LinuxFilesTest : public ::testing::Test {
  protected:
    LinuxFilesTest() {
        home.setVariable("TMPDIR", home.path());
        tmp = home.path();
    }
    TemporaryHome home;
    std::string tmp;
    platform::linux::LinuxFileFacility files;
};

TEST_F(LinuxFilesTest, TemporaryDirectoryIsTheUsers) {
    EXPECT_EQ(fs::canonical(files.temporaryDirectory()), fs::canonical(tmp));
}

TEST_F(LinuxFilesTest, MovesIntoAFreePath) {
    writeFileText(tmp + "/download", "package");
    EXPECT_TRUE(files.moveItem(tmp + "/download", tmp + "/MivuTouch-2.deb"));
    EXPECT_EQ(fileText(tmp + "/MivuTouch-2.deb"), "package");
    EXPECT_FALSE(fileExists(tmp + "/download"));
}

TEST_F(LinuxFilesTest, MoveNeverReplacesNorFollowsWhatIsAtTheTarget) {
    writeFileText(tmp + "/victim", "precious");
    writeFileText(tmp + "/download", "package");
    fs::create_symlink(tmp + "/victim", tmp + "/linked.deb");
    fs::create_symlink(tmp + "/nowhere", tmp + "/dangling.deb");
    writeFileText(tmp + "/existing.deb", "earlier");

    EXPECT_FALSE(files.moveItem(tmp + "/download", tmp + "/linked.deb"));
    EXPECT_FALSE(files.moveItem(tmp + "/download", tmp + "/dangling.deb"));
    EXPECT_FALSE(files.moveItem(tmp + "/download", tmp + "/existing.deb"));
    EXPECT_EQ(fileText(tmp + "/victim"), "precious");
    EXPECT_FALSE(fileExists(tmp + "/nowhere"));
    EXPECT_EQ(fileText(tmp + "/existing.deb"), "earlier");
    EXPECT_EQ(fileText(tmp + "/download"), "package");
}

TEST_F(LinuxFilesTest, RemoveTakesALinkNotWhatItPointsTo) {
    writeFileText(tmp + "/victim", "precious");
    fs::create_symlink(tmp + "/victim", tmp + "/linked.deb");
    EXPECT_TRUE(files.removeItem(tmp + "/linked.deb"));
    EXPECT_FALSE(fs::is_symlink(tmp + "/linked.deb"));
    EXPECT_EQ(fileText(tmp + "/victim"), "precious");
    EXPECT_FALSE(files.removeItem(tmp + "/linked.deb"));
}

TEST_F(LinuxFilesTest, MoveFailsWhenTheSourceIsMissing) {
    EXPECT_FALSE(files.moveItem(tmp + "/absent", tmp + "/MivuTouch-2.deb"));
    EXPECT_FALSE(fileExists(tmp + "/MivuTouch-2.deb"));
}

struct CacheCase {
    const char* name;
    // XDG_CACHE_HOME relative to the home ("" unset; a relative value is not used).
    std::optional<std::string> cacheHome;
    std::string parent;
};

class LinuxPrivateDirectoryTest : public LinuxFilesTest,
                                  public ::testing::WithParamInterface<CacheCase> {};

// Another user can neither enter it nor know its name in advance.
TEST_P(LinuxPrivateDirectoryTest, IsNewOnlyTheUsersAndUnderTheCacheDirectory) {
    const CacheCase& c = GetParam();
    if (c.cacheHome) {
        bool absolute = !c.cacheHome->empty() && c.cacheHome->front() == '/';
        home.setVariable("XDG_CACHE_HOME", absolute ? home.path() + *c.cacheHome : *c.cacheHome);
    }
    auto first = files.makePrivateDirectory();
    auto second = files.makePrivateDirectory();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    std::string parent = home.path() + c.parent;
    for (const std::string& directory : {*first, *second}) {
        EXPECT_EQ(fs::path(directory).parent_path(), fs::path(parent)) << directory;
        struct stat info {};
        ASSERT_EQ(lstat(directory.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_empty(directory));
    }
    struct stat parentInfo {};
    ASSERT_EQ(stat(parent.c_str(), &parentInfo), 0);
    EXPECT_EQ(parentInfo.st_mode & 077, 0u) << "made for this user only";
}

INSTANTIATE_TEST_SUITE_P(
    Caches, LinuxPrivateDirectoryTest,
    ::testing::Values(CacheCase{"HomeCache", std::nullopt, "/.cache/mivutouch"},
                      CacheCase{"XdgCacheHome", "/xdg/cache", "/xdg/cache/mivutouch"},
                      CacheCase{"RelativeXdgCacheHomeIsIgnored", "rel", "/.cache/mivutouch"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(LinuxFilesTest, RemovingAPrivateDirectoryTakesItsFilesAndLinksNotWhatTheyPointTo) {
    auto directory = files.makePrivateDirectory();
    ASSERT_TRUE(directory);
    writeFileText(tmp + "/victim", "precious");
    writeFileText(*directory + "/MivuTouch-2.0.deb", "package");
    fs::create_symlink(tmp + "/victim", *directory + "/MivuTouch-2.0.deb.sig");
    files.removePrivateDirectory(*directory);
    EXPECT_FALSE(fs::exists(*directory));
    EXPECT_EQ(fileText(tmp + "/victim"), "precious");
}

TEST_F(LinuxFilesTest, WithoutAHomeThereIsNoPrivateDirectory) {
    home.setVariable("HOME", std::nullopt);
    EXPECT_FALSE(files.makePrivateDirectory());
}

}  // namespace
}  // namespace mivu::test
