#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/QtRunLoop.h"

namespace mivu::test {
namespace {

using platform::qt::QtRunLoop;
using ::testing::ElementsAre;

class QtRunLoopTest : public ::testing::Test {
  protected:
    // Runs Qt's event loop until `done` or a deadline of real time.
    bool runUntil(const std::function<bool()>& done, int milliseconds = 5000) {
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return done();
    }

    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QtRunLoop loop;
    std::vector<std::string> order;
};

TEST_F(QtRunLoopTest, PostedWorkRunsBeforeDueTimersAndWhatItPostsInTheSameTurn) {
    loop.after(0, [&] { order.push_back("timer"); });
    loop.post([&] {
        order.push_back("first");
        loop.post([&] { order.push_back("posted by first"); });
    });
    loop.post([&] { order.push_back("second"); });
    ASSERT_TRUE(runUntil([&] { return order.size() == 4; }));
    EXPECT_THAT(order, ElementsAre("first", "second", "posted by first", "timer"));
}

TEST_F(QtRunLoopTest, CancelledWorkNeverRuns) {
    auto posted = loop.post([&] { order.push_back("posted"); });
    auto timer = loop.after(0.01, [&] { order.push_back("timer"); });
    int ticks = 0;
    platform::Cancellable repeating;
    repeating = loop.every(0.005, [&] {
        if (++ticks == 3) repeating.cancel();
    });
    posted.cancel();
    timer.cancel();
    loop.after(0.05, [&] { order.push_back("end"); });
    ASSERT_TRUE(runUntil([&] { return !order.empty(); }));
    EXPECT_THAT(order, ElementsAre("end"));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(repeating.isActive());
}

TEST_F(QtRunLoopTest, TimersKeepTheirDelaysOnTheMonotonicClock) {
    double start = loop.now();
    double ranAt = -1;
    loop.after(0.03, [&] { ranAt = loop.now(); });
    ASSERT_TRUE(runUntil([&] { return ranAt >= 0; }));
    EXPECT_GE(ranAt - start, 0.029);
}

TEST_F(QtRunLoopTest, FdWatchCallsWhileReadable) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    int reads = 0;
    auto watch = loop.watchFd(fds[0], platform::RunLoop::FdEvent::Readable, [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1) ++reads;
    });
    ASSERT_EQ(write(fds[1], "ab", 1), 1);
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    EXPECT_TRUE(runUntil([&] { return reads == 2; }));
    watch.cancel();
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace mivu::test
