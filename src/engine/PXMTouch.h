#pragma once

#include <cstdint>
#include <string>

#include "platform/EventVocabulary.h"
#include "platform/Geometry.h"
#include "platform/Uuid.h"

namespace mivu {

// Touch phases, with the platform's touch-phase values.
enum PXMTouchPhase : uint64_t {
    PXMTouchPhaseBegan = platform::kTouchPhaseBegan,
    PXMTouchPhaseMoved = platform::kTouchPhaseMoved,
    PXMTouchPhaseStationary = platform::kTouchPhaseStationary,
    PXMTouchPhaseEnded = platform::kTouchPhaseEnded,
    PXMTouchPhaseCancelled = platform::kTouchPhaseCancelled,
};

// One touch of one contact on one touchscreen.
class PXMTouch {
  public:
    PXMTouch(int64_t contactID, uint32_t locationID);

    platform::Uuid uuid;
    int64_t contactID = 0;
    uint32_t locationID = 0;
    bool isOnSurface = true;
    bool confidenceFlag = false;
    uint64_t phase = PXMTouchPhaseBegan;
    uint64_t previousPhase = PXMTouchPhaseBegan;
    platform::Point location;
    platform::Point previousLocation;
    int64_t lastUpdated = 0;

    void setPhase(uint64_t newPhase);
    void setLocation(platform::Point newLocation);
    platform::Point trajectory() const;
    platform::Point trajectorySign() const;
    bool isActive() const;
    int compareWithAnotherTouch(const PXMTouch& other) const;
    std::string debugDescription() const;
};

// "Began", "Moved", … or "Phase N" for a value that is no phase.
std::string phaseName(uint64_t phase);

}  // namespace mivu
