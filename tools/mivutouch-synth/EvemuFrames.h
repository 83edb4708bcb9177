#pragma once

#include <functional>
#include <vector>

#include "EvemuRecording.h"
#include "TouchScript.h"
#include "platform/hid/Result.h"

namespace mivu::synth {

// The ranges of ABS_MT_POSITION_X and _Y; a position becomes a fraction of its range.
struct PositionRanges {
    EvemuAxis x, y;
};

// The frames of contacts the events describe, one per SYN_REPORT that holds a contact (a lifted
// contact is in the frame of its lift, then leaves), times counted from the first event.
//
// Multi-touch protocol B (slots and tracking IDs): a slot is the contact's ID; a slot whose
// tracking ID changes without an end between is a lift and a new landing, so the old contact
// lifts in a frame of its own just before. Protocol A (SYN_MT_REPORT after each contact, which is
// anonymous): each contact takes the ID of the nearest contact of the frame before, nearest
// pairs first; a contact with no partner takes the lowest free ID, a contact of the frame before
// with none lifts. A recording with a SYN_MT_REPORT is read as protocol A. Events after a
// SYN_DROPPED up to the next SYN_REPORT are skipped, as the kernel asks.
platform::hid::Result<std::vector<Frame>> framesOf(const EvemuRecording& recording,
                                                   const PositionRanges& ranges);

// The median time between a frame with a contact on the surface and the next frame, at least
// kMinInterval; 0 when no such pair of frames is.
double medianTouchingInterval(const std::vector<Frame>& frames);

// Gives every frame to `emit`, and through a silence after a frame with contacts on the surface
// that frame's touching contacts again every `interval` seconds (for up to kMaxDuration), as a
// touchscreen goes on reporting a resting finger where the kernel's event layer drops the frames
// that change nothing. A repeat comes no closer than half an interval to the next frame.
void emitWithRepeats(const std::vector<Frame>& frames, double interval,
                     const std::function<void(const Frame&)>& emit);

}  // namespace mivu::synth
