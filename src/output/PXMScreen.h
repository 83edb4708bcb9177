#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/Geometry.h"

namespace mivu {

// One attached display: a snapshot of its identity, sizes, rotation and place in the global
// display space, with the geometry from touch glass to display content.
class PXMScreen {
  public:
    // Points per millimetre assumed for a display that reports no usable physical size: 96 dots
    // per inch, the customary nominal density of a desktop display.
    static constexpr double kNominalPointsPerMM = 96 / 25.4;

    uint64_t id = 0;
    std::optional<std::string> uuid;
    std::string name;
    // The port the display hangs on, which tells two displays of one model apart when they
    // share a UUID; absent where the system names no ports.
    std::optional<std::string> connectorName;
    // Whether this is the window system's first screen, the one the others are placed around.
    bool isPrimary = false;
    // Pixels: the panel's own timing where the system knows it, else the largest mode.
    platform::Size nativeResolution;
    platform::Size nativePhysicalSize;  // millimetres, as the display reports it
    double rotation = 0;                // degrees
    platform::Size logicalResolution;   // pixels
    // Points; origin y is the negative of the display's top edge in absolute coordinates.
    platform::Rect frame;

    // An empty record, for values built by hand.
    PXMScreen() = default;
    // Reads the display from the installed display facility. `frameOfFirstScreen` is the frame
    // of the window system's first screen, against which the frame's y is flipped.
    PXMScreen(platform::DisplayID displayID, platform::Rect frameOfFirstScreen);

    static platform::Size largestModePixelSizeForDisplayID(platform::DisplayID displayID);
    static platform::Size nativePixelSizeForDisplayID(platform::DisplayID displayID);
    static std::optional<std::string> edidNameForDisplayID(platform::DisplayID displayID);
    static std::optional<platform::WindowSystemScreen> systemScreenForDisplayID(
        platform::DisplayID displayID);
    // This display's window-system screen, or that of the display it mirrors.
    std::optional<platform::WindowSystemScreen> systemScreen() const;

    // Points per millimetre across the display. Displays (projectors, some capture devices and
    // virtual outputs) may report a physical width of 0; they are taken at the nominal density
    // so that sizes in millimetres stay finite instead of turning infinite or NaN.
    double pixelsPerMM() const;
    // The physical size to measure with: the reported one when both sides are usable, else the
    // frame at the nominal density (0 x 0 when the frame is empty too), for the same reason.
    platform::Size effectivePhysicalSize() const;

    platform::Point convertPointRelativeToAbsolute(platform::Point relative) const;
    platform::Point clampRelativePoint(platform::Point relative, double inset) const;
    platform::Point convertGlassPointToContentPoint(platform::Point glass) const;
    std::string debugDescription() const;

    // Every online display, in the platform's order.
    static std::vector<std::shared_ptr<PXMScreen>> allScreens();

  private:
    platform::DisplayID displayID() const { return static_cast<platform::DisplayID>(id); }
    // The share of the glass that the content covers on each axis; absent when a size is not
    // usable.
    std::optional<platform::Point> contentShareOfGlass() const;

    // The share, with the sizes it was worked out from: every contact of every report asks for
    // it, and the sizes change only when the display does.
    struct GlassShare {
        platform::Size frameSize;
        platform::Size nativeResolution;
        std::optional<platform::Point> share;
    };
    mutable std::optional<GlassShare> glassShare_;
};

}  // namespace mivu
