#include "engine/PXMTouch.h"

#include <cstdio>

namespace mivu {
namespace {
double signOf(double value) {
    if (value < 0) return -1;
    if (value > 0) return 1;
    return 0;  // also for NaN
}
}  // namespace

PXMTouch::PXMTouch(int64_t contactID_, uint32_t locationID_)
    : uuid(platform::Uuid::random()), contactID(contactID_), locationID(locationID_) {}

void PXMTouch::setPhase(uint64_t newPhase) {
    previousPhase = phase;
    phase = newPhase;
}

void PXMTouch::setLocation(platform::Point newLocation) {
    previousLocation = location;
    location = newLocation;
}

platform::Point PXMTouch::trajectory() const {
    return {location.x - previousLocation.x, location.y - previousLocation.y};
}

platform::Point PXMTouch::trajectorySign() const {
    auto t = trajectory();
    return {signOf(t.x), signOf(t.y)};
}

bool PXMTouch::isActive() const {
    return phase != PXMTouchPhaseEnded && phase != PXMTouchPhaseCancelled;
}

int PXMTouch::compareWithAnotherTouch(const PXMTouch& other) const {
    if (contactID < other.contactID) return -1;
    if (contactID > other.contactID) return 1;
    return 0;
}

std::string phaseName(uint64_t phase) {
    switch (phase) {
        case PXMTouchPhaseBegan:
            return "Began";
        case PXMTouchPhaseMoved:
            return "Moved";
        case PXMTouchPhaseStationary:
            return "Stationary";
        case PXMTouchPhaseEnded:
            return "Ended";
        case PXMTouchPhaseCancelled:
            return "Cancelled";
        default:
            return "Phase " + std::to_string(static_cast<long>(phase));
    }
}

std::string PXMTouch::debugDescription() const {
    return "Touch " + std::to_string(static_cast<long>(contactID)) +
           ": Location: " + platform::toString(location) + " Phase:" + phaseName(phase) +
           "  OnSurface:" + (isOnSurface ? "1" : "0");
}

}  // namespace mivu
