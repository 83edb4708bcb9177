#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

constexpr int64_t kSessionStart = 1797598020;  // 2026-12-18 12:47:00 UTC

class MivuLogHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setMivuLogClock([this] { return now; });
        setMivuLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        setMivuLogSink({});
        setMivuLogClock({});
    }

    int64_t now = kSessionStart;
    std::vector<std::string> lines;
    TemporaryHome home;
};

TEST_F(MivuLogHookTest, TheSinkGetsEachLineStampedByTheClock) {
    mivuLog("start v0.1.0");
    now += 61;
    mivuLog("");
    mivuLog("twee\nregels");
    EXPECT_EQ(lines, (std::vector<std::string>{"2026-12-18T12:47:00Z start v0.1.0\n",
                                               "2026-12-18T12:48:01Z \n",
                                               "2026-12-18T12:48:01Z twee\nregels\n"}));
    EXPECT_FALSE(fileExists(home.logPath())) << "nothing reaches the file meanwhile";
}

TEST_F(MivuLogHookTest, ResetHooksWriteToTheLogFileAgain) {
    setMivuLogSink({});
    mivuLog("in het bestand");
    EXPECT_EQ(fileText(home.logPath()), "2026-12-18T12:47:00Z in het bestand\n");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace mivu::test
