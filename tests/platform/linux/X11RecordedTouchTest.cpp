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

// The same on Xorg's dummy driver, whose output shows 1920 x 1080 while its mode list goes up to
// 2048 x 1536, as real panels list modes above their own. The display names no timing of its
// own, so the glass maps onto the picture without bars.
class X11RecordedTouchOnLargerModesTest : public X11RecordedTouchTest {
  protected:
    XServer::Options serverOptions() const override { return {.kind = XServer::Kind::XorgDummy}; }
    void prepareServer() override {
        ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY0", "--mode", "1920x1080"}), 0)
            << server->log();
        std::string modes = server->output({"xrandr"});
        ASSERT_NE(modes.find("2048x1536"), std::string::npos) << modes;
        ASSERT_NE(modes.find("current 1920 x 1080"), std::string::npos) << modes;
    }
};

TEST_F(X11RecordedTouchOnLargerModesTest, TapsDownTheMiddleLandWhereTheFingerWas) {
    play("recordings/taps-down-the-middle.txt");
    auto received = presses(3);
    ASSERT_EQ(received.size(), 3u);
    // A tenth, three fifths and nine tenths of 1080 rows, within a pixel of rounding.
    const int expectedRows[] = {108, 648, 972};
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(received[index].window, window);
        EXPECT_NEAR(received[index].x, 960, 1) << index;
        EXPECT_NEAR(received[index].y, expectedRows[index], 1) << index;
    }
}

}  // namespace
}  // namespace mivu::test
