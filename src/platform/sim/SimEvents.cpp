#include "platform/sim/SimEvents.h"

#include <utility>

namespace mivu::platform::sim {
namespace {

// Event types that move the pointer when posted: presses, releases, moves and drags of every
// button. Scroll-wheel and gesture events happen where the pointer already is.
bool movesPointer(uint32_t type) {
    switch (type) {
        case kCGEventLeftMouseDown:
        case kCGEventLeftMouseUp:
        case kCGEventRightMouseDown:
        case kCGEventRightMouseUp:
        case kCGEventMouseMoved:
        case kCGEventLeftMouseDragged:
        case kCGEventRightMouseDragged:
        case kCGEventOtherMouseDown:
        case kCGEventOtherMouseUp:
        case kCGEventOtherMouseDragged:
            return true;
        default:
            return false;
    }
}

}  // namespace

SimEventFacility::SimEventFacility(std::shared_ptr<RunLoop> runLoop)
    : runLoop_(std::move(runLoop)) {}

EventRecord SimEventFacility::createEvent() const {
    EventRecord event;
    event.location = location_;
    return event;
}

Point SimEventFacility::currentLocation() const {
    return location_;
}

void SimEventFacility::post(const EventRecord& event) {
    posted_.push_back({runLoop_->now(), event});
    if (movesPointer(event.type)) location_ = event.location;
}

double SimEventFacility::doubleClickInterval() const {
    return doubleClickInterval_;
}

const std::vector<PostedEvent>& SimEventFacility::posted() const {
    return posted_;
}

void SimEventFacility::clearPosted() {
    posted_.clear();
}

void SimEventFacility::setCurrentLocation(Point location) {
    location_ = location;
}

void SimEventFacility::setDoubleClickInterval(double seconds) {
    doubleClickInterval_ = seconds;
}

}  // namespace mivu::platform::sim
