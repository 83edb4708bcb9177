#pragma once

#include <cstdint>
#include <memory>

#include "engine/PXMGesture.h"
#include "output/PXMScreen.h"

namespace mivu {

// What the touch engine asks of, and tells, the application model.
class PXMTouchDelegate {
  public:
    virtual ~PXMTouchDelegate() = default;
    virtual void touchesDidChange() = 0;
    virtual void touchscreenDidConnectWithLocationID(uint32_t locationID) = 0;
    virtual void touchscreenDidDisconnectWithLocationID(uint32_t locationID) = 0;
    virtual std::shared_ptr<PXMScreen> touchscreenForLocationID(uint32_t locationID) = 0;
    virtual PXMCursorAction actionForGesture(PXMGesture gesture) = 0;
    virtual double digitizerRotationForLocationID(uint32_t locationID) = 0;
};

}  // namespace mivu
