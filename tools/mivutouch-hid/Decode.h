#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "platform/hid/Recording.h"
#include "platform/hid/Result.h"

namespace mivu::hidtool {

// Prints every report of the recording in time order (reports of the same time in device order),
// one line each: `device D SEC.USEC report ID: COOKIE/PAGE:USAGE=VALUE …`, or `… report ID: not
// decoded: WHY (N bytes)`. Fails, printing nothing, when a device's descriptor does not parse;
// otherwise returns how many reports did not decode.
platform::hid::Result<size_t> printDecodedRecording(const platform::hid::Recording& recording,
                                                    const std::string& path, std::ostream& out);

}  // namespace mivu::hidtool
