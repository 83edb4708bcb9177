#include <set>
#include <string>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"

namespace mivu {

using platform::Point;
using platform::Rect;

namespace {
// Past this depth below a window's top edge a touch is on the content, not the title bar and
// toolbar band.
constexpr double kTitleBandHeight = 44;
}  // namespace

bool PXMTouchInputManager::isPointInMenuBar(Point absolute, uint32_t locationID) const {
    auto screen = touchscreenForLocationID(locationID);
    Rect frame = screen ? screen->frame : Rect{};
    Rect display{{frame.origin.x, -frame.origin.y}, frame.size};
    double height = platform::services().workspace->mainMenuBarHeight(display).value_or(0);
    Rect menuBar{display.origin, {frame.size.width, height}};
    return menuBar.contains(absolute);
}

bool PXMTouchInputManager::isSystemChromeOwner(platform::ProcessID process,
                                               const std::optional<std::string>& name) const {
    static const std::set<std::string> kChromeOwnerNames = {"Window Server", "WindowServer"};
    static const std::set<std::string> kChromeBundles = {
        "com.apple.dock", "com.apple.controlcenter", "com.apple.notificationcenterui"};
    if (name && kChromeOwnerNames.count(*name)) return true;
    auto bundle = platform::services().workspace->bundleIdentifier(process);
    return bundle && kChromeBundles.count(*bundle);
}

bool PXMTouchInputManager::isLocationOutsideFrontmostWindow(Point absolute,
                                                            uint32_t locationID) const {
    if (isPointInMenuBar(absolute, locationID)) return false;
    const auto& workspace = *platform::services().workspace;
    auto frontmost = workspace.frontmostApplication();
    bool seen = false;
    for (const auto& window : workspace.onScreenWindows()) {
        bool ownedByFrontmost = frontmost && window.ownerPID == *frontmost;
        if (ownedByFrontmost) seen = true;
        if (!window.bounds.contains(absolute)) continue;
        if (isSystemChromeOwner(window.ownerPID, window.ownerName)) continue;
        if (ownedByFrontmost) return false;
        return seen && absolute.y - window.bounds.origin.y > kTitleBandHeight;
    }
    return false;
}

void PXMTouchInputManager::triggerSystemAccessibilityAccessAlert() {
    auto& cursor = PXMCursorUtilities::sharedInstance();
    cursor.moveCursorTo(cursor.currentCursorLocation());
}

}  // namespace mivu
