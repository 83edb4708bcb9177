#include "platform/linux/X11Workspace.h"

#include <xcb/res.h>

#include <algorithm>
#include <utility>

#include "platform/linux/MenuBarStruts.h"

namespace mivu::platform::linux {
namespace {

// QueryClientIds arrived in X-Resource 1.2.
constexpr uint32_t kXResMajor = 1;
constexpr uint32_t kXResMinor = 2;

bool contains(const std::vector<uint32_t>& atoms, xcb_atom_t atom) {
    return atom != XCB_NONE && std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

X11WorkspaceFacility::X11WorkspaceFacility(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    xcb_connection_t* c = connection_->get();
    const auto* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (extension && extension->present) {
        auto version = connection_->take(xcb_res_query_version_reply(
            c, xcb_res_query_version(c, kXResMajor, kXResMinor), nullptr));
        hasXRes_ = version &&
                   (version->server_major > kXResMajor ||
                    (version->server_major == kXResMajor && version->server_minor >= kXResMinor));
    }
}

std::vector<xcb_window_t> X11WorkspaceFacility::clients() const {
    return connection_->property32(connection_->root(), "_NET_CLIENT_LIST");
}

std::optional<ProcessID> X11WorkspaceFacility::frontmostApplication() const {
    auto active = connection_->property32(connection_->root(), "_NET_ACTIVE_WINDOW");
    if (active.empty() || active.front() == XCB_NONE) return std::nullopt;
    return ownerProcess(active.front());
}

std::optional<ProcessID> X11WorkspaceFacility::ownerProcess(xcb_window_t window) const {
    if (hasXRes_) {
        xcb_connection_t* c = connection_->get();
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto reply = connection_->take(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
        if (reply) {
            for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem;
                 xcb_res_client_id_value_next(&ids)) {
                if (!(ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
                if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
                return static_cast<ProcessID>(*xcb_res_client_id_value_value(ids.data));
            }
        }
    }
    // A client on another machine has no local process; its own word is all there is.
    auto pid = connection_->property32(window, "_NET_WM_PID");
    if (pid.empty() || pid.front() == 0) return std::nullopt;
    return static_cast<ProcessID>(pid.front());
}

std::optional<std::string> X11WorkspaceFacility::bundleIdentifier(ProcessID process) const {
    for (xcb_window_t window : clients()) {
        if (ownerProcess(window) != process) continue;
        if (auto identifier = windowClass(window)) return identifier;
    }
    return std::nullopt;
}

// WM_CLASS holds the instance and the class name, each ended by a zero byte.
std::optional<std::string> X11WorkspaceFacility::windowClass(xcb_window_t window) const {
    auto value = connection_->property(window, XCB_ATOM_WM_CLASS);
    if (!value || value->format != 8) return std::nullopt;
    std::string text(value->bytes.begin(), value->bytes.end());
    size_t end = text.find('\0');
    if (end == std::string::npos) return std::nullopt;
    std::string className = text.substr(end + 1);
    className = className.substr(0, className.find('\0'));
    if (className.empty()) className = text.substr(0, end);
    if (className.empty()) return std::nullopt;
    return className;
}

bool X11WorkspaceFacility::isChrome(xcb_window_t window) const {
    auto types = connection_->property32(window, "_NET_WM_WINDOW_TYPE");
    return contains(types, connection_->atom("_NET_WM_WINDOW_TYPE_DOCK")) ||
           contains(types, connection_->atom("_NET_WM_WINDOW_TYPE_DESKTOP"));
}

bool X11WorkspaceFacility::isOnScreen(xcb_window_t window) const {
    xcb_connection_t* c = connection_->get();
    auto attributes = connection_->take(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    auto states = connection_->property32(window, "_NET_WM_STATE");
    return !contains(states, connection_->atom("_NET_WM_STATE_HIDDEN"));
}

// The window's place on the root window with the window manager's frame around it, as the title
// bar belongs to the window for the one who touches it.
std::optional<Rect> X11WorkspaceFacility::bounds(xcb_window_t window) const {
    xcb_connection_t* c = connection_->get();
    auto geometry =
        connection_->take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    auto origin = connection_->take(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection_->root(), 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    Rect rect{{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
              {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
    auto extents = connection_->property32(window, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4) {  // left, right, top, bottom
        rect.origin.x -= extents[0];
        rect.origin.y -= extents[2];
        rect.size.width += extents[0] + extents[1];
        rect.size.height += extents[2] + extents[3];
    }
    return rect;
}

std::vector<xcb_window_t> X11WorkspaceFacility::frontToBack() const {
    auto stacking = connection_->property32(connection_->root(), "_NET_CLIENT_LIST_STACKING");
    return {stacking.rbegin(), stacking.rend()};
}

std::optional<WindowInfo> X11WorkspaceFacility::onScreenWindow(xcb_window_t window) const {
    if (!isOnScreen(window)) return std::nullopt;
    auto rect = bounds(window);
    if (!rect) return std::nullopt;
    WindowInfo info;
    info.ownerPID = ownerProcess(window).value_or(0);
    info.ownerName =
        isChrome(window) ? std::optional<std::string>(kChromeOwnerName) : windowClass(window);
    info.bounds = *rect;
    return info;
}

std::vector<WindowInfo> X11WorkspaceFacility::onScreenWindows() const {
    std::vector<WindowInfo> windows;
    for (xcb_window_t window : frontToBack()) {
        if (auto info = onScreenWindow(window)) windows.push_back(std::move(*info));
    }
    return windows;
}

std::optional<WindowInfo> X11WorkspaceFacility::windowAt(Point location) const {
    for (xcb_window_t window : frontToBack()) {
        if (!isOnScreen(window)) continue;
        auto rect = bounds(window);
        if (rect && rect->contains(location)) return onScreenWindow(window);
    }
    return std::nullopt;
}

std::optional<double> X11WorkspaceFacility::mainMenuBarHeight(const Rect& display) const {
    std::vector<TopStrut> struts;
    for (xcb_window_t window : clients()) {
        auto strut = topStrut(connection_->property32(window, "_NET_WM_STRUT_PARTIAL"),
                              connection_->property32(window, "_NET_WM_STRUT"));
        if (strut) struts.push_back(*strut);
    }
    return menuBarHeight(display, struts);
}

}  // namespace mivu::platform::linux
