#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Geometry.h"

namespace mivu::platform::linux {

// The space a panel keeps free along the top of the root window (EWMH struts count from the
// root's top edge), over the columns from startX to endX (inclusive).
struct TopStrut {
    double top = 0;
    double startX = 0;
    double endX = 0;
};

// A panel's top strut from its _NET_WM_STRUT_PARTIAL (12 values) or, without that, its
// _NET_WM_STRUT (4 values, across the whole width); absent when it keeps no top space.
std::optional<TopStrut> topStrut(const std::vector<uint32_t>& strutPartial,
                                 const std::vector<uint32_t>& strut);

// The height of the top panels on a display (its frame in root coordinates): the deepest top
// strut over the display's columns, measured from the display's top edge; 0 without one.
double menuBarHeight(const Rect& display, const std::vector<TopStrut>& struts);

}  // namespace mivu::platform::linux
