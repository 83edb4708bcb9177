// Hiding the cursor while a finger is down, and returning it afterwards to where it was before the
// touch, when it was on another display.

#include <memory>

#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/CursorVisibility.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/Services.h"

namespace mivu {

using platform::Point;

namespace {

constexpr double kCursorReturnDelay = 0.03;  // seconds

// The display's rectangle in global coordinates (its frame keeps y negated).
platform::Rect globalRect(const PXMScreen& screen) {
    return {{screen.frame.origin.x, -screen.frame.origin.y}, screen.frame.size};
}

}  // namespace

void AbsolutePointer::hideAndSaveCursor() {
    if (!cursorHidden && mayHideCursor()) {
        CursorVisibility::allowInBackground();
        platform::services().cursor->hide();
        cursorHidden = true;
    }
    if (savedCursor) return;
    const Point position = platform::services().events->createEvent().location;
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    if (seizer && seizer->screenForLocation) {
        const std::shared_ptr<PXMScreen> screen = seizer->screenForLocation(locationID);
        // Already on the touched display: there is nowhere to return to.
        if (screen && globalRect(*screen).contains(position)) return;
    }
    savedCursor = position;
}

void AbsolutePointer::restoreCursor() {
    if (!savedCursor) return;
    const Point saved = *savedCursor;
    savedCursor.reset();
    std::weak_ptr<AbsolutePointer> weak = weak_from_this();
    cursorReturn = platform::services().runLoop->after(kCursorReturnDelay, [weak, saved] {
        if (auto self = weak.lock()) {
            self->returnCursor(saved);
            self->noteCursorClaim();
        }
    });
}

// A gesture or momentum that began meanwhile hands the position on to its own return.
void AbsolutePointer::returnCursor(Point saved) {
    if (mode != Mode::idle || momentumTimer.isActive()) {
        if (!savedCursor) savedCursor = saved;
        return;
    }
    platform::services().cursor->warp(saved);
    showCursor();
}

void AbsolutePointer::forgetCursorReturn() {
    cursorReturn.cancel();
    savedCursor.reset();
}

// Nothing but another mouse's movement shows a cursor that stays on the touched display; without
// a filter watching for it, the cursor would stay hidden until exclusive access goes off.
bool AbsolutePointer::mayHideCursor() const {
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    return seizer && seizer->watchesRealMouse();
}

}  // namespace mivu
