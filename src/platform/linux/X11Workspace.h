#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/linux/X11Connection.h"

namespace mivu::platform::linux {

// Applications and windows from the window manager's EWMH properties. An application is a
// process; its windows are the managed client windows whose owner is that process.
//
// - frontmost application: the owner of _NET_ACTIVE_WINDOW;
// - window list: _NET_CLIENT_LIST_STACKING (bottom to top, so reversed), viewable and not
//   minimised windows, with bounds that include the window manager's frame (_NET_FRAME_EXTENTS);
// - owner process: from the X-Resource extension (the server knows the client's process), else
//   _NET_WM_PID, which many clients do not set;
// - identifier and owner name: the class part of WM_CLASS;
// - the desktop's own chrome (dock and panel windows, the desktop window) carries the owner name
//   "Window Server", which the engine looks through;
// - menu-bar height of a display: the top struts of the panels over it.
class X11WorkspaceFacility final : public WorkspaceFacility {
  public:
    // The owner name the desktop's own chrome is listed with.
    static constexpr const char* kChromeOwnerName = "Window Server";

    explicit X11WorkspaceFacility(std::shared_ptr<X11Connection> connection);

    std::optional<ProcessID> frontmostApplication() const override;
    std::optional<std::string> bundleIdentifier(ProcessID process) const override;
    std::optional<double> mainMenuBarHeight(const Rect& display) const override;
    std::vector<WindowInfo> onScreenWindows() const override;

    std::optional<ProcessID> ownerProcess(xcb_window_t window) const;
    // The topmost on-screen window whose bounds hold `location`; absent over the bare desktop.
    std::optional<WindowInfo> windowAt(Point location) const;

  private:
    std::vector<xcb_window_t> clients() const;
    std::vector<xcb_window_t> frontToBack() const;
    std::optional<WindowInfo> onScreenWindow(xcb_window_t window) const;
    std::optional<std::string> windowClass(xcb_window_t window) const;
    bool isChrome(xcb_window_t window) const;
    bool isOnScreen(xcb_window_t window) const;
    std::optional<Rect> bounds(xcb_window_t window) const;

    std::shared_ptr<X11Connection> connection_;
    bool hasXRes_ = false;
};

}  // namespace mivu::platform::linux
