#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PXMGesture.h"
#include "engine/PXMTouch.h"
#include "engine/PXMTouchDelegate.h"
#include "output/PXMScreen.h"
#include "platform/Geometry.h"

namespace mivu {

// The touch engine: keeps the live touches of every registered touchscreen and drives the
// pointer from them. Runs on the main run loop only.
class PXMTouchInputManager {
  public:
    using TouchRef = std::shared_ptr<PXMTouch>;

    PXMTouchInputManager();
    ~PXMTouchInputManager();
    PXMTouchInputManager(const PXMTouchInputManager&) = delete;
    PXMTouchInputManager& operator=(const PXMTouchInputManager&) = delete;

    // Public interface: the model sets the delegate and the tuning values and reads the set.
    std::weak_ptr<PXMTouchDelegate> delegate;
    // Every touch, ended and cancelled ones awaiting removal included, in creation order.
    std::vector<TouchRef> touchSet;
    bool postMouseEvents = true;
    double doubleClickTolerance = 5;   // millimetres
    double holdDuration = 0.08;        // seconds
    double stationaryThreshold = 0.1;  // millimetres per frame
    double edgeDeadZone = 0;           // points
    int64_t errorResistance = 0;       // frames
    bool ignoreOriginTouches = false;

    // Internal state.
    std::map<uint32_t, int64_t> frameIDsByLocationID;
    std::weak_ptr<PXMTouch> cursorTouch;
    std::weak_ptr<PXMTouch> gestureAdditionalTouch;
    bool cursorTouchQualifiedForTap = false;
    bool cursorTouchDidHold = false;
    std::optional<double> cursorTouchStationarySinceDate;  // run-loop time
    PXMGesture identifiedMultitouchGesture = PXMGestureNone;

    // Called at the end of every frame, after the cursor logic; for diagnostics tools.
    std::function<void(uint32_t locationID)> frameObserver;

    void start();
    void stop();
    void setTouchscreensSeized(bool seized);

    void didConnectTouchscreenWithLocationID(uint32_t locationID);
    void didDisconnectTouchscreenWithLocationID(uint32_t locationID);
    int64_t currentFrameIDForLocationID(uint32_t locationID) const;
    void updateTouch(int64_t contactID, uint32_t locationID, platform::Point location,
                     bool onSurface, bool tooLargeForFinger);
    void didProcessReportForLocationID(uint32_t locationID);

    TouchRef findTouchWithID(int64_t contactID, uint32_t locationID,
                             bool includingPastTouches) const;
    TouchRef obtainTouchWithID(int64_t contactID, uint32_t locationID, bool* isNew);
    std::vector<TouchRef> activeTouches() const;
    void removeTouch(const TouchRef& touch, bool now);
    std::string debugDescription() const;

    // Geometry.
    std::shared_ptr<PXMScreen> touchscreenForLocationID(uint32_t locationID) const;
    platform::Point convertDigitizerPointToRelativeScreenPoint(platform::Point digitizerPoint,
                                                               uint32_t locationID) const;
    // Distance between two relative points of a touchscreen's display, in millimetres.
    double distanceInMillimetres(platform::Point from, platform::Point to,
                                 uint32_t locationID) const;

    // Cursor gestures.
    void processTouchesForCursorInput();
    void stopCurrentGesture();

  private:
    std::shared_ptr<PXMTouchDelegate> currentDelegate() const;
    void notifyTouchesDidChange();
    void becomeCursorTouch(const TouchRef& touch);
    void updateResting(const TouchRef& touch, double distance);
    void cancelMissedTouches(uint32_t locationID, int64_t frameID);
    void removeTouchNamed(const platform::Uuid& uuid);

    // Delayed work holds this token weakly, so it does nothing once the engine is gone.
    std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
};

}  // namespace mivu
