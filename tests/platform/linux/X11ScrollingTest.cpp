#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/SimTouchOnXServer.h"

namespace mivu::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kDeadline = 20;  // seconds for the window to show what it received

// The events the core posts, with the virtual time of each, passed on to the X11 facility.
class RecordedEvents : public platform::EventFacility {
  public:
    RecordedEvents(std::shared_ptr<platform::EventFacility> real,
                   std::shared_ptr<platform::RunLoop> clock)
        : real_(std::move(real)), clock_(std::move(clock)) {}
    platform::EventRecord createEvent() const override { return real_->createEvent(); }
    platform::Point currentLocation() const override { return real_->currentLocation(); }
    void post(const platform::EventRecord& event) override {
        posted.push_back({clock_->now(), event});
        real_->post(event);
    }
    double doubleClickInterval() const override { return real_->doubleClickInterval(); }

    struct Posted {
        double time;
        platform::EventRecord event;
    };
    std::vector<Posted> posted;

  private:
    std::shared_ptr<platform::EventFacility> real_;
    std::shared_ptr<platform::RunLoop> clock_;
};

// What the scrolling window last wrote: its vertical scroll position and the pointer over it.
struct WindowReport {
    int value = 0;
    int pointerX = -1, pointerY = -1;
};

struct ScrollCase {
    const char* name;
    const char* view;  // the scrolling window's view: "area" (QScrollArea) or "list" (QListWidget)
    friend void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }
};

// A recorded finger scrolling a real Qt window: the recording on the simulated HID bus and
// clock, through the application as it starts, onto a private X server where the window runs.
class X11ScrollingTest : public SimTouchOnXServer,
                         public ::testing::WithParamInterface<ScrollCase> {
  protected:
    void SetUp() override {
        SimTouchOnXServer::SetUp();
        if (HasFatalFailure()) return;
        recorded = std::make_shared<RecordedEvents>(events, sim.runLoop);
        platform::services().events = recorded;
        reportPath = ::testing::TempDir() + "mivu-scrolling-" + std::to_string(::getpid()) + "-" +
                     GetParam().view + ".txt";
        std::remove(reportPath.c_str());
        windowProcess = server->startClient({MIVU_SCROLLING_WINDOW, reportPath, GetParam().view});
        ASSERT_TRUE(synchronize()) << "the window never showed the pointer";
    }
    void TearDown() override {
        SimTouchOnXServer::TearDown();
        if (windowProcess > 0) server->stopClient(windowProcess);
        std::remove(reportPath.c_str());
    }

    std::optional<WindowReport> report() const {
        std::ifstream file(reportPath);
        std::string value, pointer;
        WindowReport read;
        if (file >> value >> read.value >> pointer >> read.pointerX >> read.pointerY) return read;
        return std::nullopt;
    }

    // Moves the pointer to a corner point it has not been at and waits until the window reports
    // it there: the window has then handled every wheel click sent before. While the window is
    // not yet mapped the motion is sent again, between two neighbouring points, so that each
    // one is a motion.
    std::optional<WindowReport> synchronize() {
        int x = 1900 - 2 * markers_, y = 20 + markers_;
        ++markers_;
        auto end = Clock::now() + std::chrono::duration<double>(kDeadline);
        auto nextPost = Clock::now();
        for (int posts = 0; Clock::now() < end;) {
            if (Clock::now() >= nextPost) {
                double at = x - (posts++ % 2);
                events->post(
                    platform::EventRecord::mouse(platform::kCGEventMouseMoved, {at, y + 0.0}, 0));
                (void)events->currentLocation();  // a round trip: the server has the motion
                nextPost = Clock::now() + std::chrono::milliseconds(250);
            }
            auto now = report();
            if (now && (now->pointerX == x || now->pointerX == x - 1) && now->pointerY == y) {
                return now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Vertical pixels the core posted as scroll-wheel events from `from` to `to` (virtual time),
    // upwards content positive.
    double postedPixels(double from, double to) const {
        double pixels = 0;
        for (const auto& [time, event] : recorded->posted) {
            if (event.type != platform::kCGEventScrollWheel || time < from || time > to) continue;
            pixels -= static_cast<double>(
                event.integerValueField(platform::kCGScrollWheelEventDeltaAxis1));
        }
        return pixels;
    }

    std::shared_ptr<RecordedEvents> recorded;
    std::string reportPath;
    pid_t windowProcess = -1;
    int markers_ = 0;
};

// slow-scroll.txt: the finger lands at 0.8 of the screen's height at 0.1 s, moves up to 0.2 over
// 0.6 s (648 pixels of the 1080), rests 0.3 s and lifts.
constexpr double kFingerTravel = 0.6 * 1080;
constexpr double kMoveEnds = 0.7;
constexpr double kLift = 1.0;

TEST_P(X11ScrollingTest, ContentMovesWithTheFingerAndMomentumInTheSameScale) {
    auto before = report();
    ASSERT_TRUE(before);
    startWithRecording("recordings/slow-scroll.txt");
    sim.runLoop->advance(kLift - 0.05);
    auto whileDown = synchronize();
    ASSERT_TRUE(whileDown) << "the window never showed the pointer";
    double moved = whileDown->value - before->value;
    RecordProperty("content_pixels_while_down", static_cast<int>(moved));
    EXPECT_GE(moved, 0.75 * kFingerTravel) << "the finger travelled " << kFingerTravel;
    EXPECT_LE(moved, 1.25 * kFingerTravel) << "the finger travelled " << kFingerTravel;

    sim.runLoop->advance(kLift + 30);
    auto afterLift = synchronize();
    ASSERT_TRUE(afterLift) << "the window never showed the pointer";
    double momentum = afterLift->value - whileDown->value;
    double momentumPixels = postedPixels(kLift, kLift + 30);
    double fingerPixels = postedPixels(0, kMoveEnds + 0.01);
    RecordProperty("content_pixels_after_lift", static_cast<int>(momentum));
    RecordProperty("posted_pixels_while_down", static_cast<int>(fingerPixels));
    RecordProperty("posted_pixels_after_lift", static_cast<int>(momentumPixels));
    ASSERT_GT(momentumPixels, 0) << "momentum carries the content on after the lift";
    // The pixels-to-clicks scale of the momentum is that of the finger.
    double fingerScale = moved / fingerPixels;
    double momentumScale = momentum / momentumPixels;
    EXPECT_NEAR(momentumScale, fingerScale, 0.25 * fingerScale)
        << "momentum " << momentum << " px of content for " << momentumPixels
        << " posted; the finger " << moved << " for " << fingerPixels;
}

INSTANTIATE_TEST_SUITE_P(QtViews, X11ScrollingTest,
                         ::testing::Values(ScrollCase{"ScrollArea", "area"},
                                           ScrollCase{"ListPerPixel", "list"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace mivu::test
