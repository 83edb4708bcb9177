#pragma once

#include <string>
#include <vector>

#include "platform/hid/Recording.h"

namespace mivu::replay {

// What the replay tells about a recorded device before playing it, one line each, at most one
// line per kind: how many of its reports do not fit its report descriptor and are dropped (by
// reason, as `mivutouch-hid decode` names them), and where its time stamps first go backwards
// (its reports play in time-stamp order). Nothing for a device that plays as written, nor for one
// whose descriptor does not parse (that device is refused as a whole).
std::vector<std::string> recordingNotices(const platform::hid::RecordedDevice& device);

}  // namespace mivu::replay
