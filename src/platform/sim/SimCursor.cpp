#include "platform/sim/SimCursor.h"

#include <utility>

namespace mivu::platform::sim {

SimCursorFacility::SimCursorFacility(std::shared_ptr<SimEventFacility> events)
    : events_(std::move(events)) {}

void SimCursorFacility::hide() {
    ++hideCount_;
}

void SimCursorFacility::show() {
    if (hideCount_ > 0) --hideCount_;
}

void SimCursorFacility::warp(Point location) {
    warps_.push_back(location);
    events_->setCurrentLocation(location);
}

BackgroundHiding SimCursorFacility::allowHidingInBackground() {
    ++backgroundRequests;
    return backgroundHiding;
}

}  // namespace mivu::platform::sim
