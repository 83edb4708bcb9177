#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtApplication.h"
#include "platform/RunLoopContract.h"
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
        if (++ticks < 3) return;
        repeating.cancel();
        // Counted from the third run, so that a busy machine cannot bring the end before it; a
        // run that outlived its cancel would come first, and the cancelled timer is due by then.
        loop.after(0.02, [&] { order.push_back("end"); });
    });
    posted.cancel();
    timer.cancel();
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

// Turns Qt's event loop, as the application's exec() would, until a condition holds.
bool processEventsUntil(const std::function<bool()>& done, double seconds) {
    auto millis = std::chrono::milliseconds(std::llround(seconds * 1000));
    QDeadlineTimer deadline(millis);
    QTimer wake;  // so that waiting for events ends at the deadline
    wake.setSingleShot(true);
    wake.start(millis);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

class QtHarness final : public RunLoopHarness {
  public:
    platform::RunLoop& loop() override { return loop_; }
    bool runUntil(const std::function<bool()>& done, double seconds) override {
        return processEventsUntil(done, seconds);
    }

  private:
    QtApplication application_;
    QtRunLoop loop_;
};

INSTANTIATE_TEST_SUITE_P(Qt, RunLoopContractTest,
                         ::testing::Values(RunLoopKind{
                             "Qt", [] { return std::make_unique<QtHarness>(); }}),
                         runLoopKindName);

// A pipe whose ends the test closes itself.
class QtRunLoopFdTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void send(const std::string& text) {
        ASSERT_EQ(write(writeEnd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string receive() {
        char buffer[64];
        ssize_t n = read(readEnd(), buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    QtApplication application;
    QtRunLoop loop;
    int fds_[2] = {-1, -1};
};

TEST_F(QtRunLoopFdTest, AReadableFdRunsItsWatchAndThePostedWorkAfterIt) {
    std::vector<std::string> log;
    loop.watchFd(readEnd(), platform::RunLoop::FdEvent::Readable, [&] {
        log.push_back("read " + receive());
        loop.post([&] { log.push_back("posted by the watch"); });
    });
    send("report");
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 2; }, 5));
    EXPECT_THAT(log, ElementsAre("read report", "posted by the watch"));
}

TEST_F(QtRunLoopFdTest, AWritableFdRunsItsWatch) {
    int calls = 0;
    auto watch = loop.watchFd(writeEnd(), platform::RunLoop::FdEvent::Writable, [&] { ++calls; });
    ASSERT_TRUE(processEventsUntil([&] { return calls > 0; }, 5));
    watch.cancel();
}

TEST_F(QtRunLoopFdTest, ACancelledWatchNoLongerRuns) {
    std::vector<std::string> log;
    auto watch = loop.watchFd(readEnd(), platform::RunLoop::FdEvent::Readable,
                              [&] { log.push_back(receive()); });
    send("first");
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 1; }, 5));
    watch.cancel();
    EXPECT_FALSE(watch.isActive());
    send("second");
    bool sentinel = false;
    loop.after(0.02, [&] { sentinel = true; });
    ASSERT_TRUE(processEventsUntil([&] { return sentinel; }, 5));
    EXPECT_THAT(log, ElementsAre("first"));
    EXPECT_EQ(receive(), "second");
}

TEST_F(QtRunLoopFdTest, AWatchCancelledFromItsOwnWorkStops) {
    int calls = 0;
    platform::Cancellable watch;
    watch = loop.watchFd(readEnd(), platform::RunLoop::FdEvent::Readable, [&] {
        ++calls;
        watch.cancel();  // without reading: the fd stays readable
    });
    send("x");
    bool sentinel = false;
    loop.after(0.02, [&] { sentinel = true; });
    ASSERT_TRUE(processEventsUntil([&] { return sentinel; }, 5));
    EXPECT_EQ(calls, 1);
}

// Qt warns about a notifier whose fd is closed while it is enabled; a cancelled watch has let go
// of its notifier, so closing the fd right after cancelling is quiet.
TEST_F(QtRunLoopFdTest, TheFdOfACancelledWatchMayBeClosedAtOnce) {
    static std::vector<std::string> warnings;
    warnings.clear();
    auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            warnings.push_back(message.toStdString());
        });
    auto watch = loop.watchFd(readEnd(), platform::RunLoop::FdEvent::Readable, [] {});
    watch.cancel();
    close(fds_[0]);
    fds_[0] = -1;
    bool sentinel = false;
    loop.after(0.02, [&] { sentinel = true; });
    bool ran = processEventsUntil([&] { return sentinel; }, 5);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ran);
    EXPECT_THAT(warnings, ::testing::IsEmpty());
}

TEST(QtRunLoopClockTest, TheClockIsTheMonotonicClockInSeconds) {
    QtApplication application;
    QtRunLoop loop;
    double steady =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(loop.now(), steady, 0.5);
}

TEST(QtRunLoopNestingTest, TimersRunInsideANestedEventLoop) {
    QtApplication application;
    QtRunLoop loop;
    bool inner = false;
    bool nestedSawIt = false;
    loop.post([&] {
        // Work that opens a modal dialog turns the event loop itself.
        nestedSawIt = processEventsUntil([&] { return inner; }, 5);
    });
    loop.after(0.01, [&] { inner = true; });
    ASSERT_TRUE(processEventsUntil([&] { return nestedSawIt; }, 5));
}

TEST(QtRunLoopLifetimeTest, WorkOfADestroyedLoopNeverRuns) {
    QtApplication application;
    bool ran = false;
    {
        QtRunLoop loop;
        loop.post([&] { ran = true; });
        loop.after(0, [&] { ran = true; });
    }
    QtRunLoop other;
    bool sentinel = false;
    other.after(0.01, [&] { sentinel = true; });
    ASSERT_TRUE(processEventsUntil([&] { return sentinel; }, 5));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace mivu::test
