// Whether a press that moves scrolls or drags: asked of the accessibility element under the
// finger and its ancestors.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "mouse_interface/AbsolutePointer.h"
#include "platform/Services.h"

namespace mivu {

namespace {

constexpr std::array<std::string_view, 7> kNotScrollableRoles = {
    "AXScrollBar", "AXSlider",  "AXSplitter", "AXValueIndicator",
    "AXToolbar",   "AXMenuBar", "AXSheet",
};
constexpr std::array<std::string_view, 8> kScrollableRoles = {
    "AXScrollArea", "AXWebArea", "AXTable",    "AXOutline",
    "AXList",       "AXBrowser", "AXTextArea", "AXCollection",
};
// The walk up the tree runs in the report callback, once per press.
constexpr int kMostElementsExamined = 40;

template <size_t N>
bool isListed(const std::array<std::string_view, N>& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace

bool AbsolutePointer::isScrollableContent(platform::Point p) {
    std::shared_ptr<platform::AccessibilityElement> element =
        platform::services().accessibility->elementAtPosition(p);
    for (int examined = 0; element && examined < kMostElementsExamined; ++examined) {
        const std::string role = element->role().value_or("?");
        if (isListed(kNotScrollableRoles, role)) return false;
        if (isListed(kScrollableRoles, role)) return true;
        if (role == "AXWindow") {
            // A press in the title bar moves the window rather than scrolling it.
            const std::optional<platform::Point> top = element->position();
            return !top || p.y - top->y >= titleBarHeight;
        }
        element = element->parent();
    }
    return true;
}

}  // namespace mivu
