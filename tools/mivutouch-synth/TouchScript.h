#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/Result.h"

namespace mivu::synth {

struct ContactState {
    double x = 0;
    double y = 0;
    bool onSurface = true;
};

// The contacts one touchscreen reports at one moment; a lifted contact is reported once with its
// tip switch off and then leaves the frame.
struct Frame {
    double time = 0;
    std::map<int64_t, ContactState> contacts;
};

struct ScriptDevice {
    std::string descriptorPath;
    std::string name;
    std::string physicalPath;
    std::vector<Frame> frames;
};

struct TouchScript {
    std::vector<ScriptDevice> devices;
};

// Parses a touch script (see the tool's --help for the language). Errors name the line.
platform::hid::Result<TouchScript> parseTouchScript(std::string_view text);

}  // namespace mivu::synth
