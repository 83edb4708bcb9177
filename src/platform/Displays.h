#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Geometry.h"
#include "platform/RunLoop.h"

namespace mivu::platform {

using DisplayID = uint32_t;

// One screen of the window system. Frames use the window system's convention: origin at the
// bottom left of the primary display, y growing upwards, in points.
struct WindowSystemScreen {
    std::optional<DisplayID> displayNumber;  // "NSScreenNumber"; absent when unreadable
    Rect frame;
    std::optional<std::string> localizedName;
    double backingScaleFactor = 1;
};

// The product name a display's own data gives: one text, or texts per locale identifier.
using DisplayProductName = std::variant<std::string, std::map<std::string, std::string>>;

// The attached displays. Every answer is read afresh from the system.
class DisplayFacility {
  public:
    virtual ~DisplayFacility() = default;

    // Online displays (mirrored and sleeping ones included), in the system's order.
    virtual std::vector<DisplayID> onlineDisplays() const = 0;
    virtual std::optional<std::string> uuidText(DisplayID display) const = 0;
    virtual double rotation(DisplayID display) const = 0;    // degrees
    virtual Size physicalSize(DisplayID display) const = 0;  // millimetres; 0 x 0 when unknown
    // Pixel sizes of every mode of the display.
    virtual std::vector<Size> modePixelSizes(DisplayID display) const = 0;
    virtual std::optional<Size> currentModePixelSize(DisplayID display) const = 0;
    // The pixel size of the panel's own timing, where the system can tell it from the modes it
    // merely accepts (which may be larger: a television offers 4096 x 2160 on a 3840 x 2160
    // panel); absent when it cannot.
    virtual std::optional<Size> nativeModePixelSize(DisplayID display) const = 0;
    // The name of the port the display hangs on ("DP-1"): two monitors of one model tell apart
    // by it. Absent where the system names no ports.
    virtual std::optional<std::string> connectorName(DisplayID display) const = 0;
    // The display this one mirrors, or 0.
    virtual DisplayID mirrorsDisplay(DisplayID display) const = 0;
    // The window system's screens; the first is the primary one.
    virtual std::vector<WindowSystemScreen> screens() const = 0;

    // The optional display-information lookup: absent when the system has none.
    virtual bool hasDisplayInformation() const = 0;
    // "DisplayProductName" of the display's information; absent when there is none or it is of
    // another kind.
    virtual std::optional<DisplayProductName> displayProductName(DisplayID display) const = 0;
    virtual std::string currentLocaleIdentifier() const = 0;

    // Calls `callback` on the run loop after the display configuration changed.
    virtual Cancellable observeScreenParameters(std::function<void()> callback) = 0;
};

}  // namespace mivu::platform
