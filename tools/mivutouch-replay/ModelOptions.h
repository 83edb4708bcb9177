#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// One --set: a stored setting of the model's settings table, its value typed as the model writes
// it: a number for a real, an integer, or true/false (also YES/NO, 1/0) for a flag.
platform::hid::Result<std::pair<std::string, platform::SettingsValue>> parseSetting(
    const std::string& text);

// One --mapping: the text itself when it is a JSON object whose every member the model reads as
// a mapping (named by a location in decimal, holding "additionalRotation" and optionally
// "screenID" and "screenUUID"); otherwise one line naming the first problem.
platform::hid::Result<std::string> parseMapping(const std::string& text);

// One line per stored setting for --help, KEY=DEFAULT, its title in the settings window and its
// kind, each line starting with `indent`.
std::string storedSettingsHelp(std::string_view indent);

void seedStore(const ModelOptions& options, platform::sim::SimSettingsStorage& storage);

}  // namespace mivu::replay
