#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace mivu::platform {

// One element of some application's accessibility tree, read afresh from its application on every
// question.
class AccessibilityElement {
  public:
    virtual ~AccessibilityElement() = default;
    // The element's role by the system's role name ("AXScrollArea", "AXButton", "AXWindow" …);
    // absent when it cannot be read.
    virtual std::optional<std::string> role() const = 0;
    // The element that contains this one; nullptr at the top of the tree or when it cannot be
    // read.
    virtual std::shared_ptr<AccessibilityElement> parent() const = 0;
    // The top-left corner of the element in global display coordinates (top-left origin, points);
    // absent when it cannot be read.
    virtual std::optional<Point> position() const = 0;
};

// The system's accessibility services: the permission to control the computer, and the elements
// of other applications' user interfaces.
class AccessibilityFacility {
  public:
    virtual ~AccessibilityFacility() = default;
    // Whether the process is trusted. With `prompt`, an untrusted process makes the system show
    // its own permission prompt; the answer does not wait for the user.
    virtual bool isProcessTrusted(bool prompt) = 0;
    // The frontmost element at `location` (global display coordinates, top-left origin); nullptr
    // when there is none or the question fails. A system without element access finds none.
    virtual std::shared_ptr<AccessibilityElement> elementAtPosition(Point location) {
        (void)location;
        return nullptr;
    }
};

}  // namespace mivu::platform
