#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/qt/QtProcesses.h"
#include "support/QtTestSupport.h"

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

TEST_F(QtProcessesTest, OpensFilesThroughTheDesktopServices) {
    OpenedFiles opened;
    EXPECT_TRUE(processes.openWithDefaultApplication("/tmp/MivuTouch-2.0.deb"));
    EXPECT_THAT(opened.paths, ::testing::ElementsAre("/tmp/MivuTouch-2.0.deb"));
}

}  // namespace
}  // namespace mivu::test
