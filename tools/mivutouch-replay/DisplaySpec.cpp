#include "DisplaySpec.h"

#include <cmath>
#include <sstream>

#include "common/NumberText.h"
#include "platform/hid/TextExcerpt.h"

namespace mivu::replay {

namespace {

using platform::hid::Result;

bool parseNumber(const std::string& text, double& number) {
    auto parsed = tools::parseNumberText<double>(text);
    if (parsed) number = *parsed;
    return parsed.has_value();
}

// "AxB" (sizes) or "A:B" (origins).
bool parsePair(const std::string& text, char separator, double& a, double& b) {
    auto split = text.find(separator);
    return split != std::string::npos && parseNumber(text.substr(0, split), a) &&
           parseNumber(text.substr(split + 1), b);
}

bool parseSize(const std::string& text, platform::Size& size) {
    return parsePair(text, 'x', size.width, size.height) && size.width >= 0 && size.height >= 0;
}

std::string apply(DisplaySpec& spec, const std::string& key, const std::string& value) {
    platform::Size size;
    double number = 0;
    if (key == "points") {
        if (!parseSize(value, size) || size.width <= 0 || size.height <= 0) return "WxH above 0";
        spec.points = size;
    } else if (key == "origin") {
        if (!parsePair(value, ':', spec.origin.x, spec.origin.y)) return "X:Y";
    } else if (key == "mm") {
        if (!parseSize(value, spec.millimetres)) return "WxH";
    } else if (key == "pixels") {
        if (!parseSize(value, size)) return "WxH";
        spec.pixels = size;
    } else if (key == "scale") {
        if (!parseNumber(value, spec.scale) || spec.scale <= 0) return "a number above 0";
    } else if (key == "rotation") {
        if (!parseNumber(value, spec.rotation)) return "degrees";
    } else if (key == "name") {
        spec.name = value;
    } else if (key == "uuid") {
        spec.uuid = value;
    } else if (key == "mirrors") {
        if (!parseNumber(value, number) || number < 0 || number != std::floor(number)) {
            return "a display index";
        }
        spec.mirrors = static_cast<size_t>(number);
    } else {
        return "a known key (points, origin, mm, pixels, scale, rotation, name, uuid, mirrors)";
    }
    return "";
}

}  // namespace

Result<DisplaySpec> parseDisplaySpec(const std::string& text) {
    DisplaySpec spec;
    bool hasPoints = false;
    std::istringstream pairs(text);
    for (std::string pair; std::getline(pairs, pair, ',');) {
        auto equals = pair.find('=');
        if (equals == std::string::npos) {
            return Result<DisplaySpec>::failure("display " + platform::hid::quotedExcerpt(text) +
                                                ": expected key=value, got " +
                                                platform::hid::quotedExcerpt(pair));
        }
        auto key = pair.substr(0, equals);
        if (auto expected = apply(spec, key, pair.substr(equals + 1)); !expected.empty()) {
            return Result<DisplaySpec>::failure("display " + platform::hid::quotedExcerpt(text) +
                                                ": " + platform::hid::quotedExcerpt(key) +
                                                " needs " + expected);
        }
        hasPoints = hasPoints || key == "points";
    }
    if (!hasPoints)
        return Result<DisplaySpec>::failure("display " + platform::hid::quotedExcerpt(text) +
                                            ": points=WxH is required");
    return spec;
}

DisplaySpec defaultDisplaySpec() {
    DisplaySpec spec;
    spec.points = {1920, 1080};
    spec.millimetres = {527, 296};
    spec.pixels = platform::Size{1920, 1080};
    return spec;
}

Result<std::vector<platform::sim::SimDisplay>> simulatedDisplays(
    const std::vector<DisplaySpec>& specs) {
    using Displays = std::vector<platform::sim::SimDisplay>;
    Displays displays;
    double primaryHeight = specs.empty() ? 0 : specs.front().points.height;
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        auto id = static_cast<platform::DisplayID>(i + 1);
        auto display =
            platform::sim::SimDisplayFacility::display(id, spec.origin, spec.points, primaryHeight);
        platform::Size current{spec.points.width * spec.scale, spec.points.height * spec.scale};
        display.uuid = spec.uuid;
        display.rotation = spec.rotation;
        display.physicalSize = spec.millimetres;
        display.modePixelSizes = {spec.pixels.value_or(current)};
        display.currentModePixelSize = current;
        display.backingScaleFactor = spec.scale;
        if (!spec.name.empty()) {
            display.screenName = spec.name;
            display.productName = spec.name;
        }
        if (spec.mirrors) {
            if (*spec.mirrors >= specs.size() || *spec.mirrors == i) {
                return Result<Displays>::failure("display " + std::to_string(i) +
                                                 ": mirrors names no other display");
            }
            display.mirrors = static_cast<platform::DisplayID>(*spec.mirrors + 1);
            display.screenFrame.reset();
        }
        displays.push_back(std::move(display));
    }
    return displays;
}

}  // namespace mivu::replay
