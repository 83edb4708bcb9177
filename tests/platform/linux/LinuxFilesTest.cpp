#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace mivu::test
