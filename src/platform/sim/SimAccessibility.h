#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace mivu::platform::sim {

// One element of a simulated application's user interface. Every attribute may be made
// unreadable; each read is counted, so that a test sees how far a walk up the tree went.
class SimAccessibilityElement final : public AccessibilityElement {
  public:
    std::optional<std::string> role() const override;
    std::shared_ptr<AccessibilityElement> parent() const override;
    std::optional<Point> position() const override;

    // Absent: the role cannot be read.
    std::optional<std::string> roleName;
    // nullptr: the element is at the top of its tree.
    std::shared_ptr<SimAccessibilityElement> parentElement;
    bool parentUnreadable = false;
    // Absent: the position cannot be read.
    std::optional<Point> topLeft;

    mutable int roleReads = 0;
    mutable int parentReads = 0;
    mutable int positionReads = 0;
};

// A configurable accessibility permission that records how it was asked, and a configurable set of
// elements that answer elementAtPosition() through hit regions.
class SimAccessibilityFacility final : public AccessibilityFacility {
  public:
    bool isProcessTrusted(bool prompt) override;
    // The element of the frontmost hit region that contains `location` (regions added later lie in
    // front); nullptr when none does or while `elementsUnavailable`.
    std::shared_ptr<AccessibilityElement> elementAtPosition(Point location) override;

    // A new element; add a hit region to make it answer at a point.
    std::shared_ptr<SimAccessibilityElement> addElement(
        std::optional<std::string> role, std::shared_ptr<SimAccessibilityElement> parent = nullptr,
        std::optional<Point> topLeft = std::nullopt);
    // Makes `element` the answer for points in `region` (half-open on the far edges).
    void addHitRegion(Rect region, std::shared_ptr<SimAccessibilityElement> element);
    void clearHitRegions() { hitRegions_.clear(); }

    bool trusted = false;
    // The prompt flag of every question, in order.
    std::vector<bool> questions;
    // Questions with the prompt flag while untrusted: the prompts the system would have shown.
    int promptsShown = 0;

    // Every point asked about with elementAtPosition(), in order.
    std::vector<Point> elementQuestions;
    // As a system whose accessibility service does not answer.
    bool elementsUnavailable = false;

  private:
    struct HitRegion {
        Rect region;
        std::shared_ptr<SimAccessibilityElement> element;
    };
    std::vector<HitRegion> hitRegions_;
};

}  // namespace mivu::platform::sim
