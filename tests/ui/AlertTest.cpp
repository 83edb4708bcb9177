#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "UiFixture.h"
#include "platform/qt/QtShell.h"
#include "ui/SettingsWindow.h"

namespace mivu::test {
namespace {

using ui::SettingsWindow;

// The window manager's stacking order, bottom to top (_NET_CLIENT_LIST_STACKING).
QList<WId> stackingOrder() {
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(QtDisplayEnvironment::display()));
    xprop.setProcessEnvironment(environment);
    xprop.start("xprop", {"-root", "-notype", "_NET_CLIENT_LIST_STACKING"});
    xprop.waitForFinished(5000);
    QList<WId> windows;
    QRegularExpression id("0x[0-9a-f]+");
    auto matches = id.globalMatch(QString::fromUtf8(xprop.readAllStandardOutput()));
    while (matches.hasNext()) windows << matches.next().captured().toULong(nullptr, 16);
    return windows;
}

// An alert must not open behind the always-on-top settings window, where the window it blocks
// would look frozen: it comes above it and takes the focus.
class AlertTest : public UiTest {
  protected:
    AlertTest() {
        createModel();
        window = SettingsWindow::window(*model, [](auto, auto) {});
        dropWindows = [this] { window.reset(); };
    }
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(AlertTest, AnAlertComesAboveTheSettingsWindowWithTheFocus) {
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    platform::qt::QtShellFacility shell(sim.runLoop, {}, "");
    bool above = false;
    bool focused = false;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        auto order = stackingOrder();
        qsizetype alert = order.indexOf(box->winId());
        qsizetype settings = order.indexOf(window->winId());
        above = alert >= 0 && settings >= 0 && alert > settings;
        focused = box->isActiveWindow();
        if ((above && focused) || clock.elapsed() > 5000) box->done(0);
    });
    poll.start(50);
    shell.runModal({"Zoeken naar updates lukte niet", "Reden: geen internet?.", {}});
    EXPECT_TRUE(above);
    EXPECT_TRUE(focused);
}

}  // namespace
}  // namespace mivu::test
