#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/Geometry.h"

namespace mivu::platform::linux {

// RandR rotation bits of a CRTC (xcb_randr_rotation_t).
enum RandrRotation : uint16_t {
    kRandrRotate0 = 1,
    kRandrRotate90 = 2,
    kRandrRotate180 = 4,
    kRandrRotate270 = 8,
};

// One active RandR output as the server describes it, in panel orientation.
struct RandrOutput {
    DisplayID id = 0;  // the output's XID
    std::string name;  // e.g. "DP-1"
    bool primary = false;
    Rect frame;  // the CRTC's frame in root coordinates (rotated size)
    uint16_t rotation = kRandrRotate0;
    Size physicalSize;  // millimetres, as the output reports them
    std::vector<Size> modes;
    std::optional<Size> preferredMode;  // the first of the modes the output prefers
    std::optional<Size> currentMode;
    std::optional<std::vector<uint8_t>> edid;
};

// The degrees of a CRTC's rotation; RandR turns counter-clockwise, which is the sense in which
// the touch engine turns a glass point for a rotated display. Reflection bits are ignored.
double rotationDegrees(uint16_t rotation);
bool isQuarterTurn(uint16_t rotation);

// What the display facility answers, built from the outputs: the displays in order (primary
// first, then in the server's order), each with the window-system screen it has (none for a
// display that mirrors an earlier one with the same frame).
struct DisplayLayout {
    struct Display {
        DisplayID id = 0;
        std::optional<std::string> uuid;
        double rotation = 0;
        Size physicalSize;  // in the orientation the display is shown in
        std::vector<Size> modes;
        std::optional<Size> currentMode;
        // The preferred mode, else the EDID's first detailed timing, else the current mode.
        std::optional<Size> nativeMode;
        std::string connectorName;  // the output's name
        DisplayID mirrors = 0;
        std::optional<std::string> productName;  // from the EDID
        std::string localizedName;               // EDID product name, else the output name
    };
    std::vector<Display> displays;
    std::vector<WindowSystemScreen> screens;  // bottom-left convention, primary first

    const Display* find(DisplayID id) const;
};

DisplayLayout makeLayout(std::vector<RandrOutput> outputs);

}  // namespace mivu::platform::linux
