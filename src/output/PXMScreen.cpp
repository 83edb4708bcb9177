#include "output/PXMScreen.h"

#include <algorithm>

namespace mivu {

using platform::Point;

std::optional<double> PXMScreen::pixelsPerMM() const {
    if (!(nativePhysicalSize.width > 0)) return std::nullopt;
    return frame.size.width / nativePhysicalSize.width;
}

Point PXMScreen::convertPointRelativeToAbsolute(Point relative) const {
    return {frame.origin.x + relative.x * frame.size.width,
            -frame.origin.y + relative.y * frame.size.height};
}

Point PXMScreen::clampRelativePoint(Point relative, double inset) const {
    if (!(inset > 0) || !(frame.size.width > 0) || !(frame.size.height > 0)) return relative;
    auto clampAxis = [inset](double value, double extent) {
        double margin = std::min(inset / extent, 0.5);
        return std::clamp(value, margin, 1 - margin);
    };
    return {clampAxis(relative.x, frame.size.width), clampAxis(relative.y, frame.size.height)};
}

Point PXMScreen::convertGlassPointToContentPoint(Point glass) const {
    // A zero side would make an aspect infinite or undefined rather than merely not positive.
    if (!(frame.size.height > 0) || !(nativeResolution.height > 0)) return glass;
    double contentAspect = frame.size.width / frame.size.height;
    double glassAspect = nativeResolution.width / nativeResolution.height;
    if (!(contentAspect > 0) || !(glassAspect > 0)) return glass;
    Point share = contentAspect >= glassAspect ? Point{1, glassAspect / contentAspect}
                                               : Point{contentAspect / glassAspect, 1};
    auto mapAxis = [](double g, double s) { return std::clamp((g - (1 - s) / 2) / s, 0.0, 1.0); };
    return {mapAxis(glass.x, share.x), mapAxis(glass.y, share.y)};
}

std::vector<std::shared_ptr<PXMScreen>> PXMScreen::allScreens() {
    return {};
}

}  // namespace mivu
