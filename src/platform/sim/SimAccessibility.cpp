#include "platform/sim/SimAccessibility.h"

#include <utility>

namespace mivu::platform::sim {

std::optional<std::string> SimAccessibilityElement::role() const {
    ++roleReads;
    return roleName;
}

std::shared_ptr<AccessibilityElement> SimAccessibilityElement::parent() const {
    ++parentReads;
    if (parentUnreadable) return nullptr;
    return parentElement;
}

std::optional<Point> SimAccessibilityElement::position() const {
    ++positionReads;
    return topLeft;
}

bool SimAccessibilityFacility::isProcessTrusted(bool prompt) {
    questions.push_back(prompt);
    if (prompt && !trusted) ++promptsShown;
    return trusted;
}

std::shared_ptr<AccessibilityElement> SimAccessibilityFacility::elementAtPosition(Point location) {
    elementQuestions.push_back(location);
    if (elementsUnavailable) return nullptr;
    for (auto region = hitRegions_.rbegin(); region != hitRegions_.rend(); ++region) {
        if (region->region.contains(location)) return region->element;
    }
    return nullptr;
}

std::shared_ptr<SimAccessibilityElement> SimAccessibilityFacility::addElement(
    std::optional<std::string> role, std::shared_ptr<SimAccessibilityElement> parent,
    std::optional<Point> topLeft) {
    auto element = std::make_shared<SimAccessibilityElement>();
    element->roleName = std::move(role);
    element->parentElement = std::move(parent);
    element->topLeft = topLeft;
    return element;
}

void SimAccessibilityFacility::addHitRegion(Rect region,
                                            std::shared_ptr<SimAccessibilityElement> element) {
    hitRegions_.push_back({region, std::move(element)});
}

}  // namespace mivu::platform::sim
