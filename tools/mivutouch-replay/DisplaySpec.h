#pragma once

#include <string>
#include <vector>

#include "platform/hid/Result.h"
#include "platform/sim/SimDisplays.h"

namespace mivu::replay {

// Parses one --display SPEC: comma-separated key=value pairs: points=WxH (required),
// origin=X:Y, mm=WxH, pixels=WxH, scale=S, rotation=DEG, name=TEXT, uuid=TEXT, mirrors=INDEX.
struct DisplaySpec {
    platform::Size points;
    platform::Point origin;  // global top-left, points
    platform::Size millimetres;
    std::optional<platform::Size> pixels;
    double scale = 1;
    double rotation = 0;
    std::string name;
    std::optional<std::string> uuid;
    std::optional<size_t> mirrors;  // index of the mirrored display among the --display options
};

platform::hid::Result<DisplaySpec> parseDisplaySpec(const std::string& text);

// The default display: points=1920x1080,mm=527x296,pixels=1920x1080,scale=1.
DisplaySpec defaultDisplaySpec();

// Simulated displays for the specs, the first primary; display IDs count from 1. A display that
// mirrors another has no window-system screen of its own.
platform::hid::Result<std::vector<platform::sim::SimDisplay>> simulatedDisplays(
    const std::vector<DisplaySpec>& specs);

}  // namespace mivu::replay
