#pragma once

#include <memory>

#include "output/PXMScreen.h"

namespace mivu {

// How a touchscreen's display was found.
enum class ScreenMatch {
    exact,       // the display with the stored UUID
    idFallback,  // the display with the stored display id
    implicit,    // nothing stored is attached, or nothing is stored: the newest display
    unmapped,    // no display at all
};

// A touchscreen's display (absent when unmapped) and how it was found.
struct ResolvedMapping {
    std::shared_ptr<PXMScreen> screen;
    ScreenMatch match = ScreenMatch::unmapped;
};

}  // namespace mivu
