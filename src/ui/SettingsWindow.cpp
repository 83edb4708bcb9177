#include "ui/SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/DeviceAccessBanner.h"
#include "ui/DigitizerMappingView.h"

namespace mivu::ui {

std::unique_ptr<SettingsWindow> SettingsWindow::window(Tapora& model,
                                                       DigitizerMappingView::TestAction test) {
    return std::unique_ptr<SettingsWindow>(new SettingsWindow(model, std::move(test)));
}

SettingsWindow::SettingsWindow(Tapora& model, DigitizerMappingView::TestAction test)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), model_(&model) {
    setWindowTitle(QStringLiteral("Mivu Touch"));
    setAccessibleName(QStringLiteral("Mivu Touch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    SettingsView::Actions actions;
    actions.closeWindow = [this] { close(); };
    actions.test = std::move(test);
    view_ = new SettingsView(model, std::move(actions), scroll);
    scroll->setWidget(view_);
    layout->addWidget(scroll);
    setMinimumSize(400, 350);
    resize(520, 720);
}

void SettingsWindow::makeVisible() {
    bool wasVisible = isVisible();
    view_->deviceAccessBanner()->refresh();
    show();
    raise();
    activateWindow();
    if (!wasVisible) centreOnScreen();
}

void SettingsWindow::centreOnScreen() {
    QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target) return;
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (model_) model_->savePreferences();
    QWidget::closeEvent(event);
}

}  // namespace mivu::ui
