#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "platform/linux/PollRunLoop.h"
#include "platform/linux/TerminationSignals.h"

namespace mivu::test {
namespace {

using platform::linux::PollRunLoop;
using platform::linux::TerminationSignals;

TEST(TerminationSignalsTest, EachTerminationSignalBecomesOneCallOnTheRunLoop) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        auto loop = std::make_shared<PollRunLoop>();
        int calls = 0;
        TerminationSignals signals(loop, [&] { ++calls; });
        ASSERT_TRUE(signals.isWatching());
        raise(number);
        EXPECT_EQ(calls, 0) << "the handler itself only writes to the pipe";
        EXPECT_TRUE(loop->runUntil([&] { return calls > 0; }, 5));
        loop->runDueWork();
        EXPECT_EQ(calls, 1);
        // The default action is back for a second signal.
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
}

TEST(TerminationSignalsTest, GoneWatcherLeavesTheDefaultActions) {
    auto loop = std::make_shared<PollRunLoop>();
    {
        TerminationSignals signals(loop, [] {});
    }
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_EQ(loop->fdWatchCount(), 0u);
}

}  // namespace
}  // namespace mivu::test
