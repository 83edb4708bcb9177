#pragma once

#include <cstdint>

#include "platform/hid/Recording.h"

namespace mivu::synth {

// What a touch script may ask for. Frames are written as they are made, so memory stays the same
// whatever the script; these bounds keep one command's output and the clock sane, and a value
// outside them is refused with the script line rather than cut or rounded away.

// Time between frames, seconds: a 1 kHz touchscreen to one frame every ten seconds.
constexpr double kMinInterval = 0.001;
constexpr double kMaxInterval = 10;
// `hold`, `wait` and `move … over`, seconds: up to an hour each.
constexpr double kMaxDuration = 3600;
// `repeat`, frames.
constexpr int64_t kMaxRepeat = 1000000;
// The clock (`at` and wherever the commands take it), seconds: what a recording may hold.
constexpr double kMaxTime = platform::hid::kMaxRecordingTime;

}  // namespace mivu::synth
