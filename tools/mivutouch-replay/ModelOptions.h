#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Settings.h"
#include "platform/hid/Result.h"
#include "platform/sim/SimSettingsStorage.h"

namespace mivu::replay {

// What the settings store holds when the model starts: nothing unless given, so that the
// registered defaults apply.
struct ModelOptions {
    // --set KEY=VALUE, in the order given; a later one for the same key wins.
    std::vector<std::pair<std::string, platform::SettingsValue>> settings;
    // --mapping JSON: stored under "digitizerConfigs" as given.
    std::optional<std::string> mapping;
};

// One --set: a stored setting of the model, its value typed as the model writes it: a number
// for holdDuration, doubleClickDistance, stationaryThreshold and edgeDeadZone, an integer for
// errorResistance, true/false (or YES/NO, 1/0) for the flags.
platform::hid::Result<std::pair<std::string, platform::SettingsValue>> parseSetting(
    const std::string& text);

// One --mapping: the text itself when it is a JSON object whose every member the model reads as
// a mapping (named by a location in decimal, holding "additionalRotation" and optionally
// "screenID" and "screenUUID"); otherwise one line naming the first problem.
platform::hid::Result<std::string> parseMapping(const std::string& text);

void seedStore(const ModelOptions& options, platform::sim::SimSettingsStorage& storage);

}  // namespace mivu::replay
