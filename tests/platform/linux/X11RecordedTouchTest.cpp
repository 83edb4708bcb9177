#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/linux/SimTouchOnXServer.h"

namespace mivu::test {
namespace {

// A recorded touchscreen, on the simulated HID bus and clock, through the whole core as the
// application starts it, onto a real X server: the X11 displays, events, cursor and workspace.
class X11RecordedTouchTest : public SimTouchOnXServer {
  protected:
    void play(const std::string& recordingFile) {
        auto recorded = startWithRecording(recordingFile);
        ASSERT_FALSE(recorded.reports.empty());
        sim.runLoop->advance(recorded.reports.back().time + 2);
    }
};

TEST_F(X11RecordedTouchTest, ARecordedDoubleTapDoubleClicksARealWindow) {
    play("recordings/double-tap.txt");
    auto received = presses(2);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& press : received) {
        EXPECT_EQ(press.window, window);
        EXPECT_EQ(press.detail, 1);
        EXPECT_EQ(press.x, 960);
        EXPECT_EQ(press.y, 540);
    }
    EXPECT_LE(received[1].time - received[0].time, events->doubleClickInterval() * 1000);
    EXPECT_EQ(client->eventsOfType(XCB_BUTTON_RELEASE).size(), 2u);
}

}  // namespace
}  // namespace mivu::test
