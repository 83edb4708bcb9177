// Input: the text of a hid-recorder recording. What mivutouch-replay accepts is played through
// the whole pipeline as the tool plays it: the simulated platform, the input module, the touch
// engine and the application model, in virtual time. Seeded with tests/data/recordings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "Replay.h"
#include "platform/hid/Recording.h"

namespace {

// Enough for every interface of a few touchscreens; more only slows each run down.
constexpr size_t kMaxDevices = 8;

std::FILE* discardedOutput() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto recording = mivu::platform::hid::parseRecording(text);
    // The tool refuses these before playing.
    if (!recording || recording->devices.empty() || recording->devices.size() > kMaxDevices) {
        return 0;
    }
    for (const auto& device : recording->devices) {
        if (device.descriptor.empty()) return 0;
    }
    mivu::replay::ReplayOptions options;
    options.output = discardedOutput();
    options.notices = discardedOutput();
    options.printTouches = true;
    (void)mivu::replay::runReplay(mivu::replay::assignLocations({*recording}), options);
    return 0;
}
