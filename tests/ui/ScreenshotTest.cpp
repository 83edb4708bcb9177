// Pictures of the windows for the README, saved as PNG under screenshots/ in the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <memory>

#include "UiFixture.h"
#include "ui/DebugOverlay.h"
#include "ui/DigitizerMappingView.h"
#include "ui/QtUserInterface.h"
#include "ui/SettingsWindow.h"

namespace mivu::test {
namespace {

class ScreenshotTest : public UiTest {
  protected:
    ScreenshotTest() {
        QDir().mkpath(MIVU_SCREENSHOT_DIR);
        attachDisplays(2);
        createModel();
        connectTouchscreen(kLocation, "Mivu Touch 24");
        connectTouchscreen(kOtherLocation, "Mivu Touch 32 Pro");
        userInterface = std::make_unique<ui::QtUserInterface>();
        dropWindows = [this] { userInterface.reset(); };
    }

    // Saves the picture and reads it back.
    static QImage save(const QPixmap& picture, const char* name) {
        QString path = QStringLiteral(MIVU_SCREENSHOT_DIR "/") + name;
        EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        return QImage(path);
    }

    // The whole form, not just what the scroll area shows.
    QPixmap settingsPicture() {
        auto* window = userInterface->settingsWindow();
        window->resize(560, window->view()->sizeHint().height() + 4);
        settle();
        return window->grab();
    }

    std::unique_ptr<ui::QtUserInterface> userInterface;
};

TEST_F(ScreenshotTest, SettingsWindowWithAndWithoutTheWelcomeSection) {
    model->isAccessibilityAccessGranted = false;
    userInterface->showSettingsWindow(*model);
    QImage welcome = save(settingsPicture(), "settings-window-welcome.png");
    model->isAccessibilityAccessGranted = true;
    settle();
    QImage plain = save(settingsPicture(), "settings-window.png");
    ASSERT_FALSE(welcome.isNull());
    ASSERT_FALSE(plain.isNull());
    EXPECT_GT(welcome.height(), plain.height());
}

TEST_F(ScreenshotTest, MappingViewWithTwoTouchscreens) {
    model->isAccessibilityAccessGranted = true;
    model->areAdditionalDigitizerRotationSettingsVisible = true;
    userInterface->showSettingsWindow(*model);
    settle();
    auto* view = userInterface->settingsWindow()->view()->mappingView();
    QImage picture = save(view->parentWidget()->grab(), "mapping-view.png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(
        view->findChildren<QWidget*>(ui::DigitizerMappingView::displayPickerName(kLocation)).size(),
        1);
}

TEST_F(ScreenshotTest, OverlayWithThreeTouches) {
    auto make = [](int64_t id, uint64_t phase, platform::Point location, bool confidence) {
        auto touch = std::make_shared<PXMTouch>(id, kLocation);
        touch->phase = phase;
        touch->location = location;
        touch->confidenceFlag = confidence;
        return touch;
    };
    model->touches = {make(1, PXMTouchPhaseBegan, {0.3, 0.4}, false),
                      make(2, PXMTouchPhaseMoved, {0.5, 0.45}, true),
                      make(3, PXMTouchPhaseEnded, {0.7, 0.4}, false)};
    userInterface->showDebugOverlay(*model, model->connectedScreens.get().front(), kLocation);
    ASSERT_TRUE(waitFor([&] { return userInterface->debugOverlay()->isVisible(); }));
    QImage picture = save(userInterface->debugOverlay()->grab(), "debug-overlay.png");
    EXPECT_EQ(picture.size(), QSize(1920, 1080));
}

}  // namespace
}  // namespace mivu::test
