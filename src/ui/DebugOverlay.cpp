#include "ui/DebugOverlay.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>

namespace mivu::ui {

std::function<void()> DebugOverlay::completion;

std::unique_ptr<DebugOverlay> DebugOverlay::overlay(Tapora& model) {
    return std::unique_ptr<DebugOverlay>(new DebugOverlay(model));
}

DebugOverlay::DebugOverlay(Tapora& model)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      model_(model) {
    setWindowTitle(QStringLiteral("Touches"));
    setAccessibleName(QStringLiteral("Touches"));
    setAccessibleDescription(DebugView::hintText());
    // Every pixel is painted each frame: no background erase in between.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, [this] { closeAction(); });
    touchesObserver_ = model_.touches.subscribe([this](const auto&) {
        if (isVisible()) update();
    });
}

DebugOverlay::~DebugOverlay() = default;

QScreen* qScreenFor(const PXMScreen& screen) {
    platform::Point topLeft = screen.convertPointRelativeToAbsolute({0, 0});
    QPoint corner(static_cast<int>(std::lround(topLeft.x)),
                  static_cast<int>(std::lround(topLeft.y)));
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (candidate->geometry().contains(corner)) return candidate;
    }
    return QGuiApplication::primaryScreen();
}

void DebugOverlay::makeVisible(const PXMScreen& screen,
                               std::optional<LocationID> digitizerLocationID) {
    view_.locationID = digitizerLocationID;
    view_.pixelsPerMM = DebugView::pixelsPerMMFor(model_);
    if (QScreen* target = qScreenFor(screen)) {
        setScreen(target);
        setGeometry(target->geometry());
    }
    showFullScreen();
    raise();
    activateWindow();
    update();
}

void DebugOverlay::dismiss() {
    hide();
}

void DebugOverlay::closeAction() {
    if (completion) completion();
}

void DebugOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    view_.paint(painter, size(), model_.touches.get());
}

// Only a real mouse closes it: a click that a touch turned into a mouse event does not.
void DebugOverlay::mousePressEvent(QMouseEvent* event) {
    bool real = event->source() == Qt::MouseEventNotSynthesized &&
                event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
    if (real && event->button() == Qt::LeftButton &&
        view_.hintRect(size()).contains(event->position())) {
        closeAction();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Closed by the window manager (a close key of its own): the same path as the hint's, so that
// touches drive the pointer again.
void DebugOverlay::closeEvent(QCloseEvent* event) {
    if (completion) {
        event->ignore();
        closeAction();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace mivu::ui
