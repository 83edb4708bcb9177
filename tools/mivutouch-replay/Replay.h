#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "DisplaySpec.h"
#include "ModelOptions.h"
#include "platform/hid/Recording.h"

namespace mivu::replay {

// The longest --tail, in seconds: the same bound as a recording's time stamps, so that the
// virtual clock never runs past what it holds.
constexpr double kMaxTail = platform::hid::kMaxRecordingTime;

struct ReplayOptions {
    bool printTouches = false;
    bool eventsOnly = false;     // print posted events only
    bool traceGestures = false;  // print each transition of the cursor gesture
    std::optional<double> tail;  // run this long past the last report, else until idle
    std::vector<std::string> recordingPaths;
    std::vector<DisplaySpec> displays;  // empty: the default display
    ModelOptions model;                 // the settings store the model starts on
    // Where the posted events and touch sets go instead of standard output, which then keeps
    // the system's own lines; not closed by the replay.
    std::FILE* output = nullptr;
    std::FILE* notices = stderr;  // the replay's notices and errors
};

// One recorded HID interface with the touchscreen identity it is replayed under.
struct ReplayDevice {
    platform::hid::RecordedDevice recorded;
    uint32_t locationID = 0;
};

// Interfaces whose physical paths name the same device (the text before "/input") share a
// LocationID; each new physical device takes the next of 0x01100000, 0x01200000, ...
// A device without a physical path is a touchscreen of its own.
std::vector<ReplayDevice> assignLocations(const std::vector<platform::hid::Recording>& recordings);

// Plays the devices through the input module and the touch engine, with the application model as
// its delegate, on the simulated platform, in virtual time, printing every posted event as a JSON
// line. Every report plays, however long the pauses; without a tail the clock then runs on until
// no timer is left (at most an hour more). Reports that do not fit their device's descriptor and
// time stamps going backwards are told on standard error, once per device. Returns the process
// exit status.
int runReplay(const std::vector<ReplayDevice>& devices, const ReplayOptions& options);

}  // namespace mivu::replay
