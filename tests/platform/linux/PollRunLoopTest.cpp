#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/PollRunLoop.h"

namespace mivu::platform::linux {
namespace {

using ::testing::ElementsAre;

// A loop on a clock the test sets by hand, so that timers run exactly when told.
class PollRunLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    }
    void TearDown() override {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    void write(const std::string& text) {
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string readOne() {
        char buffer[64];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : (n == 0 ? "<hup>" : "<err>");
    }
    // Runs the loop to `time`, stopping at every timer on the way, as the simulated loop does.
    void advanceTo(double time) {
        loop.runDueWork();
        while (auto next = loop.nextTimerTime()) {
            if (*next > time) break;
            clock = *next;
            loop.runDueWork();
        }
        clock = time;
        loop.runDueWork();
    }

    double clock = 0;
    PollRunLoop loop{[this] { return clock; }};
    int fds[2] = {-1, -1};
    std::vector<std::string> log;
};

TEST_F(PollRunLoopTest, ReadyFdRunsBeforeTheNextTimerAndItsPostedWorkRightAfterIt) {
    loop.after(1.0, [&] {
        log.push_back("timer A");
        write("report");
    });
    loop.after(1.0, [&] { log.push_back("timer B"); });
    loop.watchFd(fds[0], RunLoop::FdEvent::Readable, [&] {
        log.push_back("read " + readOne());
        loop.post([&] { log.push_back("posted by reader"); });
    });
    advanceTo(2.0);
    EXPECT_THAT(log, ElementsAre("timer A", "read report", "posted by reader", "timer B"));
}

TEST_F(PollRunLoopTest, TimersRunInDueThenSchedulingOrderWithoutDrift) {
    std::vector<double> ticks;
    auto every = loop.every(0.01, [&] { ticks.push_back(clock); });
    loop.after(0.025, [&] { log.push_back("once"); });
    advanceTo(0.03);
    EXPECT_THAT(ticks, ElementsAre(0.01, 0.02, 0.03));
    EXPECT_THAT(log, ElementsAre("once"));
    every.cancel();
    advanceTo(1.0);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(loop.nextTimerTime());
}

TEST_F(PollRunLoopTest, HangUpWakesAReadableWatchAndCancelledWatchesStaySilent) {
    int wakes = 0;
    std::string seen;
    Cancellable watch = loop.watchFd(fds[0], RunLoop::FdEvent::Readable, [&] {
        ++wakes;
        seen = readOne();
    });
    close(fds[1]);
    fds[1] = -1;
    loop.runOnce(0);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(seen, "<hup>");
    watch.cancel();
    loop.runDueWork();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(loop.fdWatchCount(), 0u);
}

TEST_F(PollRunLoopTest, PostedWorkRunsBeforeADueTimerAndCancelledWorkNever) {
    clock = 5;
    loop.after(0, [&] { log.push_back("timer"); });
    loop.post([&] { log.push_back("first"); });
    loop.post([&] { log.push_back("second"); }).cancel();
    loop.runOnce(0);
    EXPECT_THAT(log, ElementsAre("first", "timer"));
}

TEST(PollRunLoopRealTimeTest, RunUntilWaitsForTheFdWithADeadline) {
    PollRunLoop loop;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    bool read = false;
    loop.watchFd(fds[0], RunLoop::FdEvent::Readable, [&] {
        char c;
        read = ::read(fds[0], &c, 1) == 1;
    });
    loop.after(0.01, [&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); });
    EXPECT_TRUE(loop.runUntil([&] { return read; }, 10));
    EXPECT_GE(loop.now(), 0.01);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));
    close(fds[0]);
    close(fds[1]);
}

TEST(PollRunLoopRealTimeTest, StopEndsRun) {
    PollRunLoop loop;
    int turns = 0;
    auto timer = loop.every(0.001, [&] {
        if (++turns == 3) loop.stop();
    });
    loop.run();
    EXPECT_EQ(turns, 3);
}

}  // namespace
}  // namespace mivu::platform::linux
