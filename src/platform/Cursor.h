#pragma once

#include <cstdint>

#include "platform/Geometry.h"

namespace mivu::platform {

// What asking to hide the cursor while another application is active came to.
struct BackgroundHiding {
    enum class Outcome {
        NotAvailable,  // the system has no such setting
        Set,
        Failed,  // the system refused; `error` holds its result code
    };
    Outcome outcome = Outcome::NotAvailable;
    int32_t error = 0;
    bool operator==(const BackgroundHiding&) const = default;
};

// The pointer's cursor on screen. The pointer's location is the event facility's.
class CursorFacility {
  public:
    virtual ~CursorFacility() = default;
    // Hides and shows the cursor. Hides nest: the cursor shows again after as many shows as hides;
    // a show while the cursor is shown does nothing.
    virtual void hide() = 0;
    virtual void show() = 0;
    // Moves the cursor to `location` (absolute coordinates) without posting an event; the mouse
    // stays associated with the cursor, so the next mouse motion continues from there.
    virtual void warp(Point location) = 0;
    // Lets the cursor hide take effect while another application is active.
    virtual BackgroundHiding allowHidingInBackground() = 0;
};

}  // namespace mivu::platform
