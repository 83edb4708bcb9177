#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "ui/DebugOverlay.h"
#include "ui/QtUserInterface.h"

namespace mivu::test {
namespace {

using ui::DebugOverlay;
using ui::DebugView;

std::shared_ptr<PXMTouch> touch(int64_t contactID, LocationID locationID, uint64_t phase,
                                platform::Point location, bool confidence = false) {
    auto made = std::make_shared<PXMTouch>(contactID, locationID);
    made->phase = phase;
    made->location = location;
    made->confidenceFlag = confidence;
    return made;
}

bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor halfOver(QColor colour, QColor background) {
    return QColor((colour.red() + background.red()) / 2, (colour.green() + background.green()) / 2,
                  (colour.blue() + background.blue()) / 2);
}

// The overlay on the first of two displays, with the user interface that the application uses.
class DebugOverlayTest : public UiTest {
  protected:
    DebugOverlayTest() {
        attachDisplays(1);
        createModel();
        userInterface = std::make_unique<ui::QtUserInterface>();
        dropWindows = [this] { userInterface.reset(); };
    }

    void showThreeTouches(std::optional<LocationID> digitizer = std::nullopt) {
        model->touches = {touch(1, kLocation, PXMTouchPhaseBegan, {0.25, 0.5}),
                          touch(2, kLocation, PXMTouchPhaseEnded, {0.5, 0.5}),
                          touch(3, kOtherLocation, PXMTouchPhaseMoved, {0.75, 0.5}, true)};
        userInterface->showDebugOverlay(*model, model->connectedScreens.get().front(), digitizer);
    }

    DebugOverlay& overlay() { return *userInterface->debugOverlay(); }

    // What the server shows at a point of the screen, polled until it is `expected`.
    bool screenShows(QPoint point, QColor expected) {
        QColor seen;
        bool shown = waitFor([&] {
            QImage image = QGuiApplication::primaryScreen()
                               ->grabWindow(0, point.x(), point.y(), 1, 1)
                               .toImage();
            seen = image.pixelColor(0, 0);
            return near(seen, expected);
        });
        if (!shown) {
            ADD_FAILURE() << "at " << point.x() << "," << point.y() << ": "
                          << seen.name().toStdString() << " instead of "
                          << expected.name().toStdString();
        }
        return shown;
    }

    // Below the contact number, inside the circle around (x, y) as fractions of the screen.
    QPoint inCircle(double x, double y) {
        double radius = overlay().view().circleDiameter() / 2;
        return QPoint(static_cast<int>(x * 1920), static_cast<int>(y * 1080 + radius * 0.7));
    }

    void expectThreeTouchesDrawn() {
        QColor background = DebugView::backgroundColor();
        screenShows(inCircle(0.25, 0.5), DebugView::colorForPhase(PXMTouchPhaseBegan));
        screenShows(inCircle(0.5, 0.5),
                    halfOver(DebugView::colorForPhase(PXMTouchPhaseEnded), background));
        screenShows(inCircle(0.75, 0.5), DebugView::colorForPhase(PXMTouchPhaseMoved));
        double radius = overlay().view().circleDiameter() / 2;
        // The confidence outline: the square's corner, outside the circle.
        screenShows(QPoint(static_cast<int>(0.75 * 1920 - radius + 2),
                           static_cast<int>(0.5 * 1080 - radius + 2)),
                    DebugView::hintColor());
        // No outline without the flag; the background between the circles.
        screenShows(QPoint(static_cast<int>(0.25 * 1920 - radius + 2),
                           static_cast<int>(0.5 * 1080 - radius + 2)),
                    background);
        screenShows(QPoint(100, 100), background);
    }

    std::unique_ptr<ui::QtUserInterface> userInterface;
};

TEST_F(DebugOverlayTest, DrawsTheTouchesByPhaseConfidenceAndActivity) {
    showThreeTouches();
    // 16 mm at the display's 1920 px / 527 mm.
    EXPECT_NEAR(overlay().view().circleDiameter(), 16 * 1920 / 527.0, 0.01);
    expectThreeTouchesDrawn();
}

TEST_F(DebugOverlayTest, ReadsTheSameWithACompositor) {
    int compositor = QtDisplayEnvironment::startClient({"xcompmgr"});
    showThreeTouches();
    expectThreeTouchesDrawn();
    QtDisplayEnvironment::stopClient(compositor);
}

TEST_F(DebugOverlayTest, WithATouchscreenOnlyItsTouchesAreDrawn) {
    showThreeTouches(kLocation);
    screenShows(inCircle(0.25, 0.5), DebugView::colorForPhase(PXMTouchPhaseBegan));
    screenShows(inCircle(0.75, 0.5), DebugView::backgroundColor());
}

TEST_F(DebugOverlayTest, FullScreenFramelessOnTopOfTheDisplay) {
    showThreeTouches();
    ASSERT_TRUE(waitFor([&] { return overlay().isVisible() && overlay().isActiveWindow(); }));
    EXPECT_EQ(overlay().geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(overlay().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay().windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(DebugOverlayTest, TouchesDoNotDriveThePointerWhileShownAndAgainAfterCtrlW) {
    showThreeTouches();
    EXPECT_FALSE(model->isPublishingMouseEventsEnabled.get());
    EXPECT_FALSE(model->touchManager->postMouseEvents);
    ASSERT_TRUE(waitFor([&] { return overlay().isActiveWindow(); }));
    QTest::keyClick(&overlay(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_TRUE(model->isPublishingMouseEventsEnabled.get());
    EXPECT_TRUE(model->touchManager->postMouseEvents);
}

TEST_F(DebugOverlayTest, AClickOnTheHintClosesAClickElsewhereDoesNot) {
    model->isPublishingMouseEventsEnabled = false;
    showThreeTouches();
    ASSERT_TRUE(waitFor([&] { return overlay().isVisible(); }));
    QTest::mouseClick(&overlay(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_TRUE(overlay().isVisible());
    QPoint hint = overlay().view().hintRect(overlay().size()).center().toPoint();
    QTest::mouseClick(&overlay(), Qt::LeftButton, {}, hint);
    EXPECT_FALSE(overlay().isVisible());
    // What it was before the overlay.
    EXPECT_FALSE(model->isPublishingMouseEventsEnabled.get());
}

// Through the X server: a click of its (XTest) pointer and a key press, as a user's would come.
TEST_F(DebugOverlayTest, ARealClickOnTheHintCloses) {
    showThreeTouches();
    ASSERT_TRUE(waitFor([&] { return overlay().isVisible() && overlay().isActiveWindow(); }));
    QPoint hint =
        overlay().mapToGlobal(overlay().view().hintRect(overlay().size()).center().toPoint());
    ASSERT_EQ(QtDisplayEnvironment::run({"xdotool", "mousemove", std::to_string(hint.x()),
                                         std::to_string(hint.y()), "click", "1"}),
              0);
    EXPECT_TRUE(waitFor([&] { return !overlay().isVisible(); }));
    EXPECT_TRUE(model->isPublishingMouseEventsEnabled.get());
}

TEST_F(DebugOverlayTest, ARealCtrlWCloses) {
    showThreeTouches();
    ASSERT_TRUE(waitFor([&] { return overlay().isVisible() && overlay().isActiveWindow(); }));
    ASSERT_EQ(QtDisplayEnvironment::run({"xdotool", "key", "--clearmodifiers", "ctrl+w"}), 0);
    EXPECT_TRUE(waitFor([&] { return !overlay().isVisible(); }));
    EXPECT_TRUE(model->isPublishingMouseEventsEnabled.get());
}

// Two displays, the settings window on one and the overlay on the other: Test can be pressed
// again while the overlay shows. Closing it restores what was set before the first Test, and
// the next first Test remembers afresh.
struct RepeatedTestCase {
    std::string name;
    bool publishingBefore;
    int tests;
    friend void PrintTo(const RepeatedTestCase& c, std::ostream* out) { *out << c.name; }
};

class DebugOverlayRepeatedTest : public DebugOverlayTest,
                                 public ::testing::WithParamInterface<RepeatedTestCase> {
  protected:
    void showAndClose(int tests) {
        const auto screens = model->connectedScreens.get();
        for (int test = 0; test < tests; ++test) {
            userInterface->showDebugOverlay(*model, screens[test % screens.size()], kLocation);
            ASSERT_TRUE(waitFor([&] { return overlay().isVisible(); }));
            EXPECT_FALSE(model->isPublishingMouseEventsEnabled.get());
        }
        QPoint hint = overlay().view().hintRect(overlay().size()).center().toPoint();
        QTest::mouseClick(&overlay(), Qt::LeftButton, {}, hint);
        EXPECT_FALSE(overlay().isVisible());
    }
};

TEST_P(DebugOverlayRepeatedTest, ClosingRestoresWhatWasSetBeforeTheFirstTest) {
    attachDisplays(2);
    model->isPublishingMouseEventsEnabled = GetParam().publishingBefore;
    showAndClose(GetParam().tests);
    EXPECT_EQ(model->isPublishingMouseEventsEnabled.get(), GetParam().publishingBefore);
    EXPECT_EQ(model->touchManager->postMouseEvents, GetParam().publishingBefore);

    model->isPublishingMouseEventsEnabled = !GetParam().publishingBefore;
    showAndClose(1);
    EXPECT_EQ(model->isPublishingMouseEventsEnabled.get(), !GetParam().publishingBefore);
}

const RepeatedTestCase kRepeatedTests[] = {
    {"on_one_test", true, 1},
    {"on_test_again_on_the_other_display", true, 2},
    {"on_three_tests", true, 3},
    {"off_test_again", false, 2},
};

INSTANTIATE_TEST_SUITE_P(Tests, DebugOverlayRepeatedTest, ::testing::ValuesIn(kRepeatedTests),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(DebugOverlayTest, WithoutADisplayNothingShowsAndPublishingStaysOff) {
    attachDisplays(0);
    userInterface->showDebugOverlay(*model, nullptr, kLocation);
    EXPECT_EQ(userInterface->debugOverlay(), nullptr);
    EXPECT_FALSE(model->isPublishingMouseEventsEnabled.get());
}

TEST_F(DebugOverlayTest, CirclesAre480PixelsWithoutAMappedDisplay) {
    attachDisplays(0);
    EXPECT_EQ(DebugView::pixelsPerMMFor(*model), 30);
    DebugView view;
    view.pixelsPerMM = DebugView::pixelsPerMMFor(*model);
    EXPECT_EQ(view.circleDiameter(), 480);
}

TEST_F(DebugOverlayTest, LiftedFingerStaysHalfVisibleUntilTheTouchIsRemoved) {
    // The engine keeps an ended touch 0.5 s, then drops it from the set.
    showThreeTouches();
    QColor background = DebugView::backgroundColor();
    screenShows(inCircle(0.5, 0.5),
                halfOver(DebugView::colorForPhase(PXMTouchPhaseEnded), background));
    auto touches = model->touches.get();
    touches.erase(touches.begin() + 1);
    model->touches = touches;
    screenShows(inCircle(0.5, 0.5), background);
}

}  // namespace
}  // namespace mivu::test
