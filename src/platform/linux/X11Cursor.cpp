#include "platform/linux/X11Cursor.h"

#include "platform/linux/FailureReport.h"

#include <xcb/xfixes.h>

#include <cstdio>
#include <utility>

#include "platform/linux/EventTranslation.h"

namespace mivu::platform::linux {
namespace {
// Cursor hiding arrived in XFixes 4.
constexpr uint32_t kXFixesMajor = 4;
}  // namespace

X11CursorFacility::X11CursorFacility(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    xcb_connection_t* c = connection_->get();
    const auto* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (extension && extension->present) {
        // XFixes requests are refused until the client has said which version it speaks.
        auto version = connection_->take(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, kXFixesMajor, 0), nullptr));
        hasXFixes_ = version && version->major_version >= kXFixesMajor;
    }
    if (!hasXFixes_) reportFailure("X11: no XFixes 4; the cursor cannot be hidden");
}

X11CursorFacility::~X11CursorFacility() {
    if (hideCount_ > 0 && hasXFixes_) {
        xcb_xfixes_show_cursor(connection_->get(), connection_->root());
        connection_->flush();
    }
}

void X11CursorFacility::hide() {
    if (++hideCount_ != 1 || !hasXFixes_) return;
    xcb_xfixes_hide_cursor(connection_->get(), connection_->root());
    connection_->flush();
}

void X11CursorFacility::show() {
    if (hideCount_ == 0 || --hideCount_ != 0 || !hasXFixes_) return;
    xcb_xfixes_show_cursor(connection_->get(), connection_->root());
    connection_->flush();
}

// The pointer is the cursor on X: a warp moves both, and the next motion continues from there.
void X11CursorFacility::warp(Point location) {
    xcb_warp_pointer(connection_->get(), XCB_NONE, connection_->root(), 0, 0, 0, 0,
                     static_cast<int16_t>(toRootCoordinate(location.x)),
                     static_cast<int16_t>(toRootCoordinate(location.y)));
    connection_->flush();
}

}  // namespace mivu::platform::linux
