#include "platform/linux/RandrLayout.h"

#include <algorithm>
#include <utility>

#include "platform/linux/Edid.h"

namespace mivu::platform::linux {
namespace {

Size turned(Size size) {
    return {size.height, size.width};
}

// Sizes in the orientation the display is shown in, as the frame is.
Size shown(Size size, uint16_t rotation) {
    return isQuarterTurn(rotation) ? turned(size) : size;
}

DisplayLayout::Display describe(const RandrOutput& output) {
    DisplayLayout::Display display;
    display.id = output.id;
    auto edid = output.edid ? parseEdid(*output.edid) : std::nullopt;
    display.uuid = displayUuidText(edid, output.name);
    display.rotation = rotationDegrees(output.rotation);
    display.physicalSize = shown(output.physicalSize, output.rotation);
    for (Size mode : output.modes) display.modes.push_back(shown(mode, output.rotation));
    if (output.currentMode) display.currentMode = shown(*output.currentMode, output.rotation);
    std::optional<Size> native = output.preferredMode;
    if (!native && edid) native = edid->firstDetailedTiming;
    if (!native) native = output.currentMode;
    if (native) display.nativeMode = shown(*native, output.rotation);
    display.connectorName = output.name;
    if (edid) display.productName = edid->productName;
    display.localizedName = display.productName.value_or(output.name);
    return display;
}

}  // namespace

double rotationDegrees(uint16_t rotation) {
    if (rotation & kRandrRotate90) return 90;
    if (rotation & kRandrRotate180) return 180;
    if (rotation & kRandrRotate270) return 270;
    return 0;
}

bool isQuarterTurn(uint16_t rotation) {
    return (rotation & (kRandrRotate90 | kRandrRotate270)) != 0;
}

const DisplayLayout::Display* DisplayLayout::find(DisplayID id) const {
    auto found = std::find_if(displays.begin(), displays.end(),
                              [id](const Display& each) { return each.id == id; });
    return found == displays.end() ? nullptr : &*found;
}

DisplayLayout makeLayout(std::vector<RandrOutput> outputs) {
    std::stable_partition(outputs.begin(), outputs.end(),
                          [](const RandrOutput& output) { return output.primary; });
    DisplayLayout layout;
    if (outputs.empty()) return layout;
    // The window system counts y upwards from the primary display's bottom edge.
    const double primaryHeight = outputs.front().frame.size.height;
    for (size_t i = 0; i < outputs.size(); ++i) {
        auto display = describe(outputs[i]);
        // Outputs showing the same part of the root window mirror the first of them.
        for (size_t earlier = 0; earlier < i; ++earlier) {
            if (outputs[earlier].frame == outputs[i].frame) {
                display.mirrors = outputs[earlier].id;
                break;
            }
        }
        if (!display.mirrors) {
            const Rect& frame = outputs[i].frame;
            Rect bottomLeft{{frame.origin.x, primaryHeight - frame.maxY()}, frame.size};
            layout.screens.push_back({display.id, bottomLeft, display.localizedName, 1});
        }
        layout.displays.push_back(std::move(display));
    }
    return layout;
}

}  // namespace mivu::platform::linux
