#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/PXMTouch.h"
#include "model/RawProperties.h"

class QPainter;

namespace mivu {
class Tapora;
}

namespace mivu::ui {

// What the debug overlay draws: the live touches of one touchscreen (all when absent) as
// circles under the fingers, each with its contact number, and the hint that closes it.
struct DebugView {
    // Circles are 16 mm across at the scale of the display the model maps `LocationID` 0 to, or
    // at 30 pixels per millimetre when it maps none.
    static constexpr double kFallbackPixelsPerMM = 30;
    static constexpr double kCircleMM = 16;
    static constexpr double kConfidenceBorder = 5;
    static constexpr double kHintPaddingBelow = 140;

    std::optional<LocationID> locationID;
    double pixelsPerMM = kFallbackPixelsPerMM;

    static double pixelsPerMMFor(Tapora& model);
    // Began blue, Stationary yellow, Ended red, Cancelled orange, anything else (Moved) green.
    static QColor colorForPhase(uint64_t phase);
    static QColor backgroundColor();
    static QColor hintColor();
    static QString hintText();

    std::vector<std::shared_ptr<PXMTouch>> allTouches(
        const std::vector<std::shared_ptr<PXMTouch>>& touches) const;
    double circleDiameter() const { return kCircleMM * pixelsPerMM; }
    // Where the hint sits in a view of `size`: centred, 140 pixels above the bottom edge.
    QRectF hintRect(QSize size) const;
    // Draws one frame. The background is opaque, so the overlay reads the same with or without
    // a compositor (where a translucent window would turn black).
    void paint(QPainter& painter, QSize size,
               const std::vector<std::shared_ptr<PXMTouch>>& touches) const;
};

}  // namespace mivu::ui
