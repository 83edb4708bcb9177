#pragma once

#include <memory>
#include <vector>

#include "platform/Cursor.h"
#include "platform/sim/SimEvents.h"

namespace mivu::platform::sim {

// A cursor that counts its hides and records warps; a warp moves the simulated pointer.
class SimCursorFacility final : public CursorFacility {
  public:
    explicit SimCursorFacility(std::shared_ptr<SimEventFacility> events);

    void hide() override;
    void show() override;
    void warp(Point location) override;
    BackgroundHiding allowHidingInBackground() override;

    bool isHidden() const { return hideCount_ > 0; }
    int hideCount() const { return hideCount_; }
    const std::vector<Point>& warps() const { return warps_; }
    // What allowHidingInBackground() answers; it counts the requests.
    BackgroundHiding backgroundHiding{BackgroundHiding::Outcome::Set};
    int backgroundRequests = 0;

  private:
    std::shared_ptr<SimEventFacility> events_;
    int hideCount_ = 0;
    std::vector<Point> warps_;
};

}  // namespace mivu::platform::sim
