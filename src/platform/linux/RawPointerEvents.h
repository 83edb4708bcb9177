#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "platform/Events.h"

namespace mivu::platform::linux {

// One XInput2 raw pointer event, as the event tap reads it: the physical (source) device that
// produced it and, for buttons, the X button number.
struct RawPointerEvent {
    enum class Kind { Motion, ButtonPress, ButtonRelease };
    Kind kind = Kind::Motion;
    uint16_t source = 0;  // XI source device
    uint32_t button = 0;  // ButtonPress, ButtonRelease
};

// Turns raw pointer events into the pointer events the core's event vocabulary names: motion into
// mouse-moved, or into left-, right- or other-dragged while a button of the same source device is
// down; buttons 1, 3 and 2 into left, right and other down and up (buttons 8 and above are other
// buttons too); the wheel buttons 4 to 7 into one line of scroll wheel per press. Raw events carry
// no position: the caller sets the location of the record.
//
// The buttons held are kept per source device, so that one mouse's press does not turn another
// mouse's motion into a drag.
class RawPointerEventTranslator {
  public:
    // The event record, without location and sender; absent for what makes no pointer event (the
    // release of a wheel button, button 0).
    std::optional<EventRecord> translate(const RawPointerEvent& event);
    // Forgets what a device that went away had down.
    void forget(uint16_t source);

  private:
    EventRecord press(uint16_t source, uint32_t button);
    EventRecord release(uint16_t source, uint32_t button);
    EventRecord motion(uint16_t source) const;

    std::map<uint16_t, std::set<uint32_t>> held_;
};

}  // namespace mivu::platform::linux
