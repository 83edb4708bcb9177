#pragma once

#include <cstdint>
#include <deque>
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
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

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

    // What the cursor touch means so far. The cursor gesture is a state machine over these
    // modes: each mode has one handler for the cursor decision at the end of a frame, contact
    // updates move it on when the touch comes to rest or travels, and the hold timer runs only
    // while it rests. Every transition can be traced as one line,
    // "gebaar <LocationID> contact <id>: <from> -> <to> (<why>) bij {x, y}" with the touch's
    // point on its display, through the process-wide sink of setTransitionTrace(); there is none
    // by default.
    enum class CursorMode {
        idle,        // no cursor touch, or its lift has been performed
        touching,    // just landed: a tap unless it travels
        resting,     // still a tap, resting; the hold timer runs
        held,        // rested for the hold duration: a tap at the lift, a press when it travels
        twoFingers,  // a second finger landed beside it: a two-finger tap, scroll or pinch
        awaitingSecondLift,  // lifted first from a two-finger tap; the other finger lifts soon
        spent,               // its tap is spent (a secondary click, a second finger that came and
                             // went): the lift clicks nothing, travelling the tap radius scrolls
        dragging,            // travelled without a hold: the one-finger drag gesture
        holdDragging,        // travelled after a hold: hold and drag
        pinching,            // a second finger moves with it in another direction: magnify
        afterPinch,  // the pinch's other finger is gone; this one moves on, its lift ends all
    };
    static const char* cursorModeName(CursorMode mode);
    CursorMode cursorMode() const { return cursor_.mode; }

    // The cursor touch has not travelled enough to rule out a tap.
    bool cursorTouchQualifiedForTap() const;
    // The cursor touch rested longer than the hold duration while it was still a tap.
    bool cursorTouchDidHold() const;
    // When the cursor touch last came to rest; absent while it moves.
    std::optional<double> cursorTouchStationarySinceDate() const { return cursor_.restingSince; }
    // PXMGesturePinch while a pinch is in progress, else PXMGestureNone.
    PXMGesture identifiedMultitouchGesture() const;

    using TransitionTrace = std::function<void(const std::string& line)>;
    static void setTransitionTrace(TransitionTrace trace);

    // Called at the end of every frame, after the cursor logic; for diagnostics tools.
    std::function<void(uint32_t locationID)> frameObserver;

    void start();
    void stop();
    void setTouchscreensSeized(bool seized);

    void didConnectTouchscreenWithLocationID(uint32_t locationID);
    void didDisconnectTouchscreenWithLocationID(uint32_t locationID);
    int64_t currentFrameIDForLocationID(uint32_t locationID) const;
    // `tooLargeForFinger` carries the contact's Confidence; `reportsConfidence` tells whether
    // the touchscreen reports it at all, so that a contact it is not confident of is a palm.
    void updateTouch(int64_t contactID, uint32_t locationID, platform::Point location,
                     bool onSurface, bool tooLargeForFinger, bool reportsConfidence = false);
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
    platform::Point clampScreenPointRelativeToAbsolute(platform::Point relative,
                                                       uint32_t locationID) const;

    // System chrome and background windows.
    bool isPointInMenuBar(platform::Point absolute, uint32_t locationID) const;
    bool isSystemChromeOwner(platform::ProcessID process,
                             const std::optional<std::string>& name) const;
    bool isLocationOutsideFrontmostWindow(platform::Point absolute, uint32_t locationID) const;
    void triggerSystemAccessibilityAccessAlert();

    // Cursor gestures.
    void processTouchesForCursorInput();
    void stopCurrentGesture();

    // Secondary click and two-finger gestures.
    bool checkForSecondaryClick();
    std::vector<TouchRef> touchesInProximityTo(platform::Point relative, double millimetres,
                                               uint32_t locationID) const;
    void performMouseEventForGesture(PXMGesture gesture);
    PXMCursorAction actionForGesture(PXMGesture gesture) const;

  private:
    // What one contact update needs of the delegate, asked once.
    struct Mapping {
        std::shared_ptr<PXMTouchDelegate> delegate;
        std::shared_ptr<PXMScreen> screen;
    };
    Mapping mappingFor(uint32_t locationID) const;
    static platform::Point convertDigitizerPoint(platform::Point digitizerPoint,
                                                 uint32_t locationID, const Mapping& mapping);
    static double millimetresBetween(platform::Point from, platform::Point to,
                                     const Mapping& mapping);

    // The active touch of the contact, or a new one at the end of the set; the reference stays
    // valid until the set changes.
    const TouchRef& obtainTouch(int64_t contactID, uint32_t locationID, bool& isNew);
    std::shared_ptr<PXMTouchDelegate> currentDelegate() const { return delegate.lock(); }
    void notifyTouchesDidChange();
    void becomeCursorTouch(const TouchRef& touch);
    void updateResting(const TouchRef& touch, const Mapping& mapping);
    void cancelMissedTouches(uint32_t locationID, int64_t frameID);
    void cancelTouch(const TouchRef& touch);
    // Ends the input of one touchscreen (or of all): its active touches are cancelled and the
    // gesture it drives is finished, so nothing of it stays pressed, coasting or magnifying.
    void endInputOfTouchscreen(std::optional<uint32_t> locationID);
    bool drivesTheGesture(std::optional<uint32_t> locationID) const;
    void rememberEndedContact(const PXMTouch& touch);
    void forgetEndedContact(int64_t contactID, uint32_t locationID);
    bool isRepeatedLift(int64_t contactID, uint32_t locationID) const;
    void removeTouchNamed(const platform::Uuid& uuid);
    void endPinchWithoutItsAdditionalTouch();
    const TouchRef* secondOfTwoActiveTouches(const TouchRef& cursor) const;
    void performTwoFingerStep(const TouchRef& cursor, const TouchRef& other);
    // The proximity radius as a share of the display's width; absent without a display frame.
    std::optional<double> proximityRadius(double millimetres, uint32_t locationID) const;
    static bool isWithin(const PXMTouch& touch, platform::Point relative, double radius,
                         uint32_t locationID);
    void performAction(PXMCursorAction action, const TouchRef& cursor, const PXMScreen* screen);
    platform::Point clampToAbsolute(platform::Point relative, const PXMScreen* screen) const;
    bool hasActiveTouches() const;
    bool isCursorTouch(const TouchRef& touch) const;

    // The cursor gesture's state (PXMTouchInputManagerCursor.cpp).
    struct CursorGesture {
        CursorMode mode = CursorMode::idle;
        // Where the touch landed: it is a tap while it stays within the tap radius of it.
        platform::Point landing;
        // Where its rest began: it rests while it stays within the rest radius of it.
        platform::Point restAnchor;
        // Where the first scroll step after leaving the tap radius starts, so that the content
        // moves as far as the finger did.
        std::optional<platform::Point> scrollFrom;
        std::optional<double> restingSince;  // run-loop time
        platform::Cancellable holdTimer;
        // Frame in which the cursor touch began. A lifted finger whose last update came before
        // it was an earlier tap, not a second finger beside this one (touchscreens that number
        // their contacts afresh would otherwise turn every quick double tap into a secondary
        // click).
        int64_t beganFrame = 0;
        // Touchscreen of the latest cursor touch; its gesture (a drag, momentum) outlives it.
        std::optional<uint32_t> locationID;
        // The second finger of the latest two-finger step.
        std::weak_ptr<PXMTouch> additionalTouch;
        // The other finger of a pinch or a two-finger scroll; lifting it is no secondary tap.
        std::weak_ptr<PXMTouch> pinchPartner;
        // The pinch began after a hold: the finger drags on, rather than scrolls, without it.
        bool pinchedAfterHold = false;
        // The two-finger touch: where both fingers were when the second one landed, and when.
        platform::Point cursorAtTwoFingers;
        platform::Point otherAtTwoFingers;
        double landedAt = 0;
        double secondLandedAt = 0;
        double liftedAt = 0;
        bool leftTapRadius = false;        // the cursor touch, during the two-finger touch
        bool secondLeftTapRadius = false;  // the second finger
        platform::Cancellable secondLiftTimer;
    };
    using ModeHandler = void (PXMTouchInputManager::*)(const TouchRef& cursor);
    static ModeHandler handlerFor(CursorMode mode);
    static TransitionTrace& traceSink();
    void enterCursorMode(CursorMode next, const char* why);
    void traceTransition(CursorMode from, CursorMode to, const char* why) const;
    // The tap radius and the rest it bounds (PXMTouchInputManagerCursor.cpp).
    double tapRadius() const;
    double restRadius() const;
    void followCursorTouch(const PXMTouch& touch, double step, const Mapping& mapping);
    void cursorTouchRested(platform::Point at);
    void cursorTouchTravelled();
    void holdTimerFired();
    void idleFrame(const TouchRef& cursor);
    void touchingFrame(const TouchRef& cursor);  // touching and resting
    void heldFrame(const TouchRef& cursor);
    void draggingFrame(const TouchRef& cursor);  // dragging and holdDragging
    void pinchingFrame(const TouchRef& cursor);
    void twoFingersFrame(const TouchRef& cursor);
    void twoFingersLift();
    void awaitingSecondLiftFrame(const TouchRef& cursor);
    void spentFrame(const TouchRef& cursor);
    void startTwoFingers(const TouchRef& cursor, const TouchRef& other);
    bool landsWithTheCursorTouch(const PXMTouch& cursor, uint32_t locationID) const;
    // How the two fingers moved since the second one landed, in millimetres: the change of the
    // distance between them, and how far they moved together (their midpoint).
    struct TwoFingerMotion {
        double spreadChange;
        double travel;
    };
    TwoFingerMotion twoFingerMotion(const PXMTouch& cursor, const PXMTouch& other) const;
    bool isPinch(const TwoFingerMotion& motion) const;
    bool isTwoFingerTap(const PXMTouch& other, double otherLiftedAt) const;
    void afterPinchFrame(const TouchRef& cursor);
    void continueCursorGesture(const TouchRef& cursor);
    void cursorTouchCancelled();
    void movingFrame(const TouchRef& cursor);
    PXMGesture dragGesture() const;

    CursorGesture cursor_;

    // Contacts whose touch has ended, until the contact touches down again. Some touchscreens
    // send a contact's tip-off more than once (they repeat the last frame, or report lifted
    // slots until they are reused); such a repeat is the lift already seen, not a new tap.
    struct EndedContact {
        uint32_t locationID;
        int64_t contactID;
    };
    std::deque<EndedContact> endedContacts_;
    // Contacts taken for palms, until they lift.
    std::deque<EndedContact> palms_;
    bool isPalm(int64_t contactID, uint32_t locationID, bool onSurface, bool notConfident);

    // A touchscreen that stops reporting with fingers down (a firmware hang, a USB glitch) would
    // keep them down for good: touchscreens report every 5 to 20 ms while touched, and after
    // kSilenceLimit without a report their touches end as cancelled (as the kernel's multi-touch
    // driver releases such contacts). Armed when a touch begins on a touchscreen, looked at again
    // when it fires.
    struct SilenceWatch {
        double lastReport = 0;
        platform::Cancellable timer;
    };
    std::map<uint32_t, SilenceWatch> silenceWatches_;
    void watchForSilence(uint32_t locationID);
    void armSilenceCheck(uint32_t locationID, double seconds);
    void checkSilence(uint32_t locationID);
    bool hasActiveTouchesOn(uint32_t locationID) const;

    // Delayed work holds this token weakly, so it does nothing once the engine is gone.
    std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
};

}  // namespace mivu
