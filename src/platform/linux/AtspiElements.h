#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Workspace.h"

namespace mivu::platform::linux {

// The elements of other applications' user interfaces through AT-SPI (libatspi).
//
// libatspi keeps one connection to the accessibility bus per process, so this is process-wide:
// connect() makes it once and every later call gets the same answer. Each question to an
// application waits at most `timeoutMilliseconds`; an application that fails one question (it
// hangs, it went away) is asked nothing more about that element or the ones found through it.
namespace atspi {

// Connects to the accessibility bus on the first call; whether there is one. Without a bus every
// lookup finds nothing.
bool connect(int timeoutMilliseconds);

// The deepest element at `location` (global coordinates) in the user interface of `process`,
// which owns the topmost window there, whose bounds (with the window manager's frame) are
// `windowBounds`. A point on the frame (the title bar drawn by the window manager) gives the
// window itself. nullptr without a bus, when the process has no accessible application, or
// when the application does not answer.
std::shared_ptr<AccessibilityElement> elementAt(ProcessID process, Point location,
                                                const Rect& windowBounds);

}  // namespace atspi

// Asks the accessibility bus to switch the toolkits' accessibility on (the session bus's
// org.a11y.Status IsEnabled), which Qt applications, among others, wait for before they show
// their elements to anyone. Whether the bus took it.
bool enableToolkitAccessibility(int timeoutMilliseconds);

}  // namespace mivu::platform::linux
