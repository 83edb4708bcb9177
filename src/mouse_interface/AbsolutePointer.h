#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/HID.h"
#include "platform/RunLoop.h"

namespace mivu {

class PointerSeizer;

// Translates one seized touchscreen mouse interface (absolute X and Y, one button) into pointer
// input on the display the touchscreen is mapped to: taps with double and triple clicks, drags,
// one-finger scrolling with momentum, hold for the right click; hides the cursor during touch and
// returns it afterwards. Every event it posts carries mivuEventMarker. Reads its settings and the
// mapping from its owner whenever it needs them. Main thread only; held by a shared_ptr, since its
// timers and the delayed cursor return refer to it weakly.
//
// The gesture logic is one state machine over Mode: each mode has a handler for a report with the
// button down and one for a report with the button up, and its timers (hold, right-click delay,
// momentum, cursor return) are armed and cancelled on the transitions. Each transition can be
// traced as one line, "muisdeel <locationID>: <from> -> <to> (<why>) bij {x, y}", through the
// process-wide sink set with setTransitionTrace(); there is none by default. Whoever installs one
// decides where the lines go (the application writes them through mivuLog when asked to).
class AbsolutePointer : public std::enable_shared_from_this<AbsolutePointer> {
  public:
    // Finds the X, Y and button elements and logs them.
    AbsolutePointer(platform::HIDDeviceRef device, int64_t locationID,
                    std::weak_ptr<PointerSeizer> owner);
    ~AbsolutePointer();
    AbsolutePointer(const AbsolutePointer&) = delete;
    AbsolutePointer& operator=(const AbsolutePointer&) = delete;

    // Starts handling the device's input reports.
    void start();
    // Ends any gesture (momentum, hidden cursor, held drag button) and closes the device.
    void stop();
    // The device has been unplugged: ends any gesture as stop() does, without touching the device.
    void abandon();
    // Shows the cursor if this translator hid it.
    void showCursor();
    bool isCursorHidden() const;
    // Another mouse moved: its user has the cursor now. Shows it, ends a momentum that would
    // scroll wherever it now is, and forgets the position a return would warp it back to.
    void realMouseMoved();
    // Whether the touch has a claim on the cursor that another mouse's movement ends: a hidden
    // cursor, a momentum, a cursor return pending or a position saved for one. The owner is told
    // whenever this changes.
    bool claimsCursor() const;
    // Reports are no longer translated: ends the gesture in progress as stop() does (a held
    // button is released, the hold and momentum end, the cursor shows) and forgets the cursor
    // return, so that nothing of it follows later. The device stays open.
    void translationSwitchedOff();

    const platform::HIDDeviceRef device;
    const int64_t locationID;
    const std::weak_ptr<PointerSeizer> owner;

    // Where every translator writes its transition lines; an empty sink traces nothing.
    using TransitionTrace = std::function<void(const std::string& line)>;
    static void setTransitionTrace(TransitionTrace trace);

  private:
    enum class Mode { idle, pending, holding, scrolling, dragging, done };
    static const char* modeName(Mode mode);
    static TransitionTrace& traceSink();

    // A mode's two handlers.
    struct ModeHandlers {
        void (AbsolutePointer::*buttonDown)(platform::Point p);
        void (AbsolutePointer::*buttonUp)(platform::Point p);
    };
    static const ModeHandlers& handlersFor(Mode mode);

    // Construction (AbsolutePointer.cpp).
    void findElements();
    void logElements() const;
    // Ends the gesture in progress; shared by stop() and abandon().
    void endGesture();
    // Tells the owner when claimsCursor() changed; the last thing every entry point does.
    void noteCursorClaim();

    // Reports (AbsolutePointer.cpp).
    void handleReport();
    // The element's value as a fraction of its logical range; absent when it cannot be read or
    // the range is empty.
    std::optional<double> relativeValue(const platform::HIDElement* element) const;
    bool isPressed() const;
    // The point on the mapped display's content, in global coordinates; absent while the owner
    // translates nothing or maps the location to no display.
    std::optional<platform::Point> mappedPoint(platform::Point relative) const;

    // The state machine (AbsolutePointerGestures.cpp).
    void handle(bool pressed, platform::Point p);
    void enter(Mode next, const char* why, platform::Point p);
    void idleDown(platform::Point p);
    void pendingDown(platform::Point p);
    void holdingDown(platform::Point p);
    void scrollingDown(platform::Point p);
    void draggingDown(platform::Point p);
    void tapUp(platform::Point p);  // pending and holding
    void scrollingUp(platform::Point p);
    void draggingUp(platform::Point p);
    void doneUp(platform::Point p);
    void nothing(platform::Point p);

    void startPress(platform::Point p);
    void beginDrag();
    void nextClickState(platform::Point q);
    double holdDuration() const;
    void armHoldTimer(double seconds, void (AbsolutePointer::*fired)());
    void holdTimerFired();
    void rightClickTimerFired();
    void postMouse(uint32_t type, platform::Point p, uint32_t button,
                   std::optional<int64_t> clicks) const;

    // Scrolling (AbsolutePointerScrolling.cpp).
    void scroll(platform::Point delta, int64_t phase, int64_t momentumPhase) const;
    void endScroll();
    void startMomentum();
    void momentumTick(bool& firstTick);
    // Whether the momentum, decayed by one more tick, still scrolls.
    bool momentumCarriesOn() const;
    // Stops a running momentum with its end event.
    void cancelMomentum();
    // Whether a press at `p` that moves scrolls (true) or drags (ScrollableContent.cpp).
    static bool isScrollableContent(platform::Point p);

    // The cursor (AbsolutePointerCursor.cpp).
    void hideAndSaveCursor();
    void restoreCursor();
    void returnCursor(platform::Point saved);
    void forgetCursorReturn();
    // Whether a cursor hidden now is shown again when another mouse moves: only then may a touch
    // hide it.
    bool mayHideCursor() const;

    const platform::HIDElement* xElement = nullptr;
    const platform::HIDElement* yElement = nullptr;
    const platform::HIDElement* buttonElement = nullptr;
    platform::Point lastPoint;
    double lastDownTime;
    platform::Point lastDownPoint;
    int64_t clickState = 1;
    Mode mode = Mode::idle;
    platform::Point startPoint;
    platform::Cancellable holdTimer;
    platform::Point momentum;
    platform::Cancellable momentumTimer;
    double lastMoveTime;
    bool startsOnScrollableContent = true;
    std::optional<platform::Point> savedCursor;
    platform::Cancellable cursorReturn;
    bool cursorHidden = false;
    bool claimNoted = false;

    // The strip below a window's top edge, in points, that counts as its title bar.
    static constexpr double titleBarHeight = 40;
};

}  // namespace mivu
