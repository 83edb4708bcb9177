#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

struct Target {
    int64_t id = 0;
    double x = 0, y = 0;
};

// One checked line of a script after its `device` line.
struct Command {
    enum class Verb { interval, at, down, move, hold, up, drop, wait, repeat };
    Verb verb = Verb::wait;
    std::vector<Target> targets{};  // down, move
    std::vector<int64_t> ids{};     // up, drop
    double seconds = 0;             // interval, at, hold, wait; move's `over`
    int64_t count = 0;              // repeat
};

struct ScriptDevice {
    std::string descriptorPath;
    std::string name;
    std::string physicalPath;
    std::vector<Command> commands;
};

struct TouchScript {
    std::vector<ScriptDevice> devices;
};

// Parses a touch script (see the tool's --help for the language) and checks it whole: contacts
// that are not down, and times, intervals and counts outside the bounds of SynthLimits.h, are
// errors naming the line. A parsed script makes its frames without failing.
platform::hid::Result<TouchScript> parseTouchScript(std::string_view text);

// The frames of one device, made one at a time from its commands, so that a script of any length
// takes the same memory.
class FrameSource {
  public:
    explicit FrameSource(const ScriptDevice& device) : commands_(device.commands) {}

    // The next frame, or nothing once the commands are done.
    std::optional<Frame> next();

  private:
    // Carries out the command's immediate part and says how many frames it makes.
    int64_t begin(const Command& command);
    Frame frame(const Command& command, int64_t step);
    Frame emit(std::map<int64_t, ContactState> contacts);

    const std::vector<Command>& commands_;
    size_t nextCommand_ = 0;
    int64_t step_ = 0, steps_ = 0;
    std::map<int64_t, ContactState> live_;
    std::map<int64_t, ContactState> moveStart_;  // where a move's contacts were when it began
    std::map<int64_t, ContactState> latest_;     // the contacts of the latest frame
    double time_ = 0;
    double interval_ = 0.01;
};

// How many frames a `hold` or `move` of `duration` makes at `interval`: at least one.
int64_t framesFor(double duration, double interval);

}  // namespace mivu::synth
