#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/Result.h"

namespace mivu::synth {

// Event types and codes of the Linux input layer that an evemu recording of a touchscreen holds.
namespace evdev {
constexpr uint16_t kEventSync = 0x00;
constexpr uint16_t kEventAbsolute = 0x03;
constexpr uint16_t kSyncReport = 0x00;
constexpr uint16_t kSyncMultiTouchReport = 0x02;
constexpr uint16_t kSyncDropped = 0x03;
constexpr uint16_t kSlot = 0x2f;
constexpr uint16_t kPositionX = 0x35;
constexpr uint16_t kPositionY = 0x36;
constexpr uint16_t kTrackingID = 0x39;
}  // namespace evdev

struct EvemuAxis {
    int64_t minimum = 0;
    int64_t maximum = 0;
};

struct EvemuEvent {
    double time = 0;  // seconds, as the file gives it
    uint16_t type = 0;
    uint16_t code = 0;
    int64_t value = 0;
    size_t line = 0;  // where it stands in the file, for errors
};

// What an evemu-record file says about its device and what the device sent: `N:` name, `I:` bus,
// vendor, product, `A:` absolute axes (code, minimum, maximum, ...) and `E:` events.
struct EvemuRecording {
    std::string name;
    std::optional<uint32_t> bus, vendorID, productID;
    std::map<uint16_t, EvemuAxis> axes;
    std::vector<EvemuEvent> events;
};

// Reads the evemu text format: `#` comments, `N:`, `I:` (hexadecimal), `A:` (code hexadecimal,
// the rest decimal), `E: SECONDS TYPE CODE VALUE` (type and code hexadecimal, value decimal, a
// comment after it allowed). Other line kinds (`P:`, `B:`, `L:`, ...) are skipped. A malformed
// `N:`/`I:`/`A:`/`E:` line, an axis whose maximum is below its minimum and time stamps that go
// backwards are failures naming the line.
platform::hid::Result<EvemuRecording> parseEvemu(std::string_view text);

}  // namespace mivu::synth
