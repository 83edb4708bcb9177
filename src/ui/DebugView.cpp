#include "ui/DebugView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "model/Tapora.h"

namespace mivu::ui {

namespace {

// The contact number and the hint, in fonts made once: a frame is drawn at the touch rate.
const QFont& contactFont() {
    static const QFont font = [] {
        QFont made;
        made.setPixelSize(40);
        return made;
    }();
    return font;
}

const QFont& hintFont() {
    static const QFont font = [] {
        QFont made;
        made.setPixelSize(34);
        made.setBold(true);
        made.setStyleHint(QFont::SansSerif);
        return made;
    }();
    return font;
}

}  // namespace

double DebugView::pixelsPerMMFor(Tapora& model) {
    auto screen = model.touchscreenForLocationID(0);
    return screen ? screen->pixelsPerMM() : kFallbackPixelsPerMM;
}

QColor DebugView::colorForPhase(uint64_t phase) {
    switch (phase) {
        case PXMTouchPhaseBegan:
            return {0, 122, 255};
        case PXMTouchPhaseStationary:
            return {255, 204, 0};
        case PXMTouchPhaseEnded:
            return {255, 59, 48};
        case PXMTouchPhaseCancelled:
            return {255, 149, 0};
        default:
            return {52, 199, 89};
    }
}

QColor DebugView::backgroundColor() {
    return QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f);
}

QColor DebugView::hintColor() {
    return {142, 142, 147};
}

QString DebugView::hintText() {
    return QStringLiteral("Close overlay with Ctrl+W or by mouse-clicking here");
}

std::vector<std::shared_ptr<PXMTouch>> DebugView::allTouches(
    const std::vector<std::shared_ptr<PXMTouch>>& touches) const {
    std::vector<std::shared_ptr<PXMTouch>> shown;
    for (const auto& touch : touches) {
        if (touch && (!locationID || touch->locationID == *locationID)) shown.push_back(touch);
    }
    return shown;
}

QRectF DebugView::hintRect(QSize size) const {
    QFontMetricsF metrics(hintFont());
    QSizeF text(metrics.horizontalAdvance(hintText()), metrics.height());
    return {(size.width() - text.width()) / 2, size.height() - kHintPaddingBelow - text.height(),
            text.width(), text.height()};
}

void DebugView::paint(QPainter& painter, QSize size,
                      const std::vector<std::shared_ptr<PXMTouch>>& touches) const {
    painter.fillRect(QRect(QPoint(0, 0), size), backgroundColor());
    painter.setRenderHint(QPainter::Antialiasing);
    double diameter = circleDiameter();
    for (const auto& touch : allTouches(touches)) {
        QPointF centre(touch->location.x * size.width(), touch->location.y * size.height());
        QRectF frame(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
        painter.setOpacity(touch->isActive() ? 1.0 : 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorForPhase(touch->phase));
        painter.drawEllipse(frame);
        if (touch->confidenceFlag) {
            QPen border(hintColor(), kConfidenceBorder);
            border.setJoinStyle(Qt::MiterJoin);
            painter.setPen(border);
            painter.setBrush(Qt::NoBrush);
            double inset = kConfidenceBorder / 2;
            painter.drawRect(frame.adjusted(inset, inset, -inset, -inset));
        }
        painter.setOpacity(1.0);
        painter.setFont(contactFont());
        painter.setPen(Qt::white);
        painter.drawText(frame, Qt::AlignCenter, QString::number(touch->contactID));
    }
    painter.setFont(hintFont());
    painter.setPen(hintColor());
    painter.drawText(hintRect(size), Qt::AlignCenter, hintText());
}

}  // namespace mivu::ui
