#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "log/LogFile.h"
#include "log/MivuLog.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using ::testing::MatchesRegex;

constexpr const char* kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";

// The set-up sends this process's standard output into the log, so it runs in a child process
// that exits afterwards; the test reads what the child left in the log.
void inChild(const std::function<void()>& work) {
    ASSERT_EQ(inChildProcess(work), 0);
}

class LogFileTest : public ::testing::Test {
  protected:
    std::string previousLog() const { return home.logPath() + ".1"; }
    TemporaryHome home;
};

TEST_F(LogFileTest, LivesInTheXdgStateDirectory) {
    EXPECT_EQ(logFileLocation(), home.logPath());
    home.setVariable("XDG_STATE_HOME", home.path() + "/state");
    EXPECT_EQ(logFileLocation(), home.path() + "/state/MivuTouch/MivuTouch.log");
    // The base directory rules ignore a relative path.
    home.setVariable("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(logFileLocation(), home.logPath());
    home.setVariable("XDG_STATE_HOME", std::nullopt);
    home.setVariable("HOME", std::nullopt);
    EXPECT_EQ(logFileLocation(), std::nullopt);
}

TEST_F(LogFileTest, SizeTestAtStartKeepsTheLimitAndMovesALargerLogToThePreviousOne) {
    struct Case {
        size_t bytes;
        bool kept;
    };
    for (Case size : {Case{999'999, true}, Case{1'000'000, true}, Case{1'000'001, false}}) {
        SCOPED_TRACE(size.bytes);
        writeFileText(previousLog(), "older run\n");
        writeFileText(home.logPath(), std::string(size.bytes, 'x'));
        inChild([] {
            setUpLogFile();
            std::puts("printed");
        });
        std::string text = fileText(home.logPath());
        if (size.kept) {
            EXPECT_EQ(text.size(), size.bytes + 8);
            EXPECT_EQ(fileText(previousLog()), "older run\n");
        } else {
            EXPECT_EQ(text, "printed\n");
            EXPECT_EQ(fileText(previousLog()), std::string(size.bytes, 'x'));
        }
    }
}

TEST_F(LogFileTest, MissingDirectoryAndFileAreCreatedAndStandardOutputIsAppendedLineByLine) {
    ASSERT_FALSE(fileExists(home.path() + "/.local"));
    inChild([this] {
        setUpLogFile();
        std::printf("plain line\n");
        // Line-buffered: the line is in the file before the next log line is appended.
        mivuLog("eerste");
        std::printf("second plain line\n");
        if (mivuLogPath() != home.logPath()) _exit(3);
    });
    EXPECT_THAT(fileText(home.logPath()), MatchesRegex(std::string("plain line\n") + kStamp +
                                                       " eerste\nsecond plain line\n"));
}

TEST_F(LogFileTest, LineFormIsTimestampSpaceMessageWithNothingEscaped) {
    mivuLog("");
    mivuLog("start v0.1.0, exclusief=false");
    mivuLog("twee\nregels");
    EXPECT_THAT(fileText(home.logPath()),
                MatchesRegex(std::string(kStamp) + " \n" + kStamp +
                             " start v0.1.0, exclusief=false\n" + kStamp + " twee\nregels\n"));
}

TEST_F(LogFileTest, TimestampIsUtcInWholeSeconds) {
    EXPECT_EQ(logTimestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(logTimestamp(1797598020), "2026-12-18T12:47:00Z");
}

TEST_F(LogFileTest, ADeletedLogIsBegunAnewWithTheNextLineOnly) {
    inChild([this] {
        setUpLogFile();
        mivuLog("voor");
        std::filesystem::remove(home.logPath());
        std::puts("printed after the deletion");
        mivuLog("na");
    });
    EXPECT_THAT(fileText(home.logPath()), MatchesRegex(std::string(kStamp) + " na\n"));
}

// While running, the line that takes the log past the limit is its last; the new log says where
// the rest is, and standard output goes on in the new log.
TEST_F(LogFileTest, ALogThatPassesTheLimitWhileRunningMovesToThePreviousOne) {
    // The first line keeps the log within the limit, the second takes it past.
    constexpr size_t kBefore = 999'950;
    writeFileText(previousLog(), "older run\n");
    writeFileText(home.logPath(), std::string(kBefore, 'x'));
    inChild([] {
        setUpLogFile();
        mivuLog("binnen de grens");
        mivuLog("over de grens");
        std::puts("printed after");
        mivuLog("na");
    });
    std::string previous = fileText(previousLog());
    ASSERT_GT(previous.size(), kBefore);
    EXPECT_EQ(previous.substr(0, kBefore), std::string(kBefore, 'x'));
    EXPECT_THAT(previous.substr(kBefore), MatchesRegex(std::string(kStamp) + " binnen de grens\n" +
                                                       kStamp + " over de grens\n"));
    EXPECT_THAT(fileText(home.logPath()),
                MatchesRegex(std::string(kStamp) +
                             " log vervolgd; het vorige deel staat in MivuTouch.log.1\n"
                             "printed after\n" +
                             kStamp + " na\n"));
}

// Text on standard output alone (a touchscreen's layout as it connects) is checked where it
// is printed in bulk.
TEST_F(LogFileTest, StandardOutputPastTheLimitMovesAtTheNextCheck) {
    inChild([] {
        setUpLogFile();
        std::fputs(std::string(kLogSizeLimit, 'x').c_str(), stdout);
        std::puts("");
        keepLogWithinLimit();
        std::puts("printed after");
    });
    EXPECT_EQ(fileText(previousLog()), std::string(kLogSizeLimit, 'x') + "\n");
    EXPECT_THAT(fileText(home.logPath()),
                MatchesRegex(std::string(kStamp) + " log vervolgd; [^\n]*\nprinted after\n"));
}

// Without the set-up (the replay tool, tests) the log is never moved.
TEST_F(LogFileTest, WithoutTheSetUpTheLimitIsNotKept) {
    writeFileText(home.logPath(), std::string(kLogSizeLimit + 1, 'x'));
    inChild([] {
        keepLogWithinLimit();
        mivuLog("zonder set-up");
    });
    EXPECT_FALSE(fileExists(previousLog()));
    EXPECT_GT(fileText(home.logPath()).size(), kLogSizeLimit);
}

TEST_F(LogFileTest, WithoutAHomeNothingIsWrittenAndNothingFails) {
    home.setVariable("HOME", std::nullopt);
    mivuLog("nergens");
    inChild([] { setUpLogFile(); });
    EXPECT_FALSE(fileExists(home.logPath()));
}

}  // namespace
}  // namespace mivu::test
