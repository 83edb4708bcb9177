#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/qt/QtProcesses.h"
#include "support/QtTestSupport.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

class QtProcessesTest : public ::testing::Test {
  protected:
    QtProcessesTest() { ensureQtApplication(); }

    std::optional<int> run(const std::string& executable, const std::vector<std::string>& args) {
        bool done = false;
        std::optional<int> status;
        processes.run(executable, args, [&](std::optional<int> s) {
            status = s;
            done = true;
        });
        EXPECT_FALSE(done);  // never within the call
        EXPECT_TRUE(runQtUntil([&] { return done; }));
        return status;
    }
    platform::qt::QtProcessFacility processes;
};

TEST_F(QtProcessesTest, ReportsTheExitStatus) {
    EXPECT_EQ(run("/bin/sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(run("/bin/sh", {"-c", "exit 3"}), 3);
}

TEST_F(QtProcessesTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    const std::string argument = "/tmp/MivuTouch-a b;$(touch x)'\".deb";
    EXPECT_EQ(run("/bin/sh", {"-c", "test \"$1\" = '/tmp/MivuTouch-a b;$(touch x)'\\''\".deb'",
                              "sh", argument}),
              0);
}

TEST_F(QtProcessesTest, ProgramThatCannotStartOrCrashesHasNoStatus) {
    EXPECT_EQ(run("/nonexistent/mivutouch-verify", {"x"}), std::nullopt);
    EXPECT_EQ(run("/bin/sh", {"-c", "kill -9 $$"}), std::nullopt);
}

std::optional<int> openWith(platform::qt::QtProcessFacility& processes, const std::string& path) {
    bool done = false;
    std::optional<int> status;
    processes.openWithDefaultApplication(path, [&](std::optional<int> s) {
        status = s;
        done = true;
    });
    EXPECT_FALSE(done);  // never within the call
    EXPECT_TRUE(runQtUntil([&] { return done; }));
    return status;
}

// The opener's exit is the end of the installation: xdg-open's own statuses tell whether an
// application took the file.
struct OpenerCase {
    const char* name;
    int exitStatus;
    std::optional<int> reported;
};

class QtOpenerTest : public QtProcessesTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(QtOpenerTest, WaitsForTheOpenerAndTellsWhetherAnApplicationTookTheFile) {
    TemporaryHome home;
    std::string opener = home.path() + "/xdg-open";
    writeFileText(opener, "#!/bin/sh\necho \"$1\" > \"$0.given\"\nexit " +
                              std::to_string(GetParam().exitStatus) + "\n");
    chmod(opener.c_str(), 0755);
    platform::qt::QtProcessFacility withOpener(opener);
    EXPECT_EQ(openWith(withOpener, "/tmp/Mivu Touch-2.0.deb"), GetParam().reported);
    EXPECT_EQ(fileText(opener + ".given"), "/tmp/Mivu Touch-2.0.deb\n");
}

INSTANTIATE_TEST_SUITE_P(Statuses, QtOpenerTest,
                         ::testing::Values(OpenerCase{"Opened", 0, 0},
                                           OpenerCase{"NoApplicationForTheType", 3, std::nullopt},
                                           OpenerCase{"FileMissing", 2, std::nullopt},
                                           OpenerCase{"ApplicationCancelled", 4, 4}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(QtProcessesTest, OpenerThatCannotStartOpensNothing) {
    platform::qt::QtProcessFacility withOpener("/nonexistent/xdg-open");
    EXPECT_EQ(openWith(withOpener, "/tmp/MivuTouch-2.0.deb"), std::nullopt);
}

TEST_F(QtProcessesTest, WithoutXdgOpenOnThePathFilesGoThroughTheDesktopServices) {
    TemporaryHome home;
    home.setVariable("PATH", home.path());
    OpenedFiles opened;
    EXPECT_EQ(openWith(processes, "/tmp/MivuTouch-2.0.deb"), 0);
    EXPECT_THAT(opened.paths, ::testing::ElementsAre("/tmp/MivuTouch-2.0.deb"));
}

}  // namespace
}  // namespace mivu::test
