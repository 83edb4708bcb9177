#pragma once

#include <cstdint>

namespace mivu {

// Carried in the source user-data field (kCGEventSourceUserData) of every event the absolute
// pointer posts, so that the native event filter knows the program's own events and passes them.
// The bytes spell "MivuTouc".
inline constexpr int64_t mivuEventMarker = 0x4D697675546F7563;

}  // namespace mivu
