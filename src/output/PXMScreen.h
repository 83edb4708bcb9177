#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace mivu {

// One attached display: a snapshot of its identity, sizes, rotation and place in the global
// display space, with the geometry from touch glass to display content.
class PXMScreen {
  public:
    uint64_t id = 0;
    std::optional<std::string> uuid;
    std::string name;
    platform::Size nativeResolution;    // pixels, largest mode
    platform::Size nativePhysicalSize;  // millimetres
    double rotation = 0;                // degrees
    platform::Size logicalResolution;   // pixels
    // Points; origin y is the negative of the display's top edge in absolute coordinates.
    platform::Rect frame;

    // Points per millimetre across the display; absent when the display reports no usable
    // physical width.
    std::optional<double> pixelsPerMM() const;
    platform::Point convertPointRelativeToAbsolute(platform::Point relative) const;
    platform::Point clampRelativePoint(platform::Point relative, double inset) const;
    platform::Point convertGlassPointToContentPoint(platform::Point glass) const;

    // Every online display, in the platform's order.
    static std::vector<std::shared_ptr<PXMScreen>> allScreens();
};

}  // namespace mivu
