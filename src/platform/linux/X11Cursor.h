#pragma once

#include <memory>

#include "platform/Cursor.h"
#include "platform/linux/X11Connection.h"

namespace mivu::platform::linux {

// The cursor through XFixes (hide and show on the root window, so over every window) and a
// pointer warp. XFixes does not count hides, so the count is kept here; a hidden cursor is shown
// again when the facility goes, as the server would when the connection closes.
class X11CursorFacility final : public CursorFacility {
  public:
    explicit X11CursorFacility(std::shared_ptr<X11Connection> connection);
    ~X11CursorFacility() override;

    void hide() override;
    void show() override;
    void warp(Point location) override;
    // X11 has no per-client setting for this: XFixes hides the cursor whichever client is active.
    BackgroundHiding allowHidingInBackground() override { return {}; }

    bool hasXFixes() const { return hasXFixes_; }

  private:
    std::shared_ptr<X11Connection> connection_;
    bool hasXFixes_ = false;
    int hideCount_ = 0;
};

}  // namespace mivu::platform::linux
