#pragma once

#include <cstdint>
#include <vector>

#include "platform/Events.h"

namespace mivu::platform::linux {

// One thing XTest is asked to do: move the pointer to a point of the root window, or press or
// release a pointer button or the Control key.
struct XInputAction {
    enum class Kind { Motion, ButtonPress, ButtonRelease, ControlPress, ControlRelease };
    Kind kind = Kind::Motion;
    int x = 0;  // Motion: root coordinates
    int y = 0;
    uint8_t button = 0;  // ButtonPress, ButtonRelease
    bool operator==(const XInputAction&) const = default;

    static XInputAction motion(int x, int y) { return {Kind::Motion, x, y, 0}; }
    static XInputAction press(uint8_t button) { return {Kind::ButtonPress, 0, 0, button}; }
    static XInputAction release(uint8_t button) { return {Kind::ButtonRelease, 0, 0, button}; }
    static XInputAction controlPress() { return {Kind::ControlPress, 0, 0, 0}; }
    static XInputAction controlRelease() { return {Kind::ControlRelease, 0, 0, 0}; }
};

// X pointer buttons.
enum XButton : uint8_t {
    kXButtonLeft = 1,
    kXButtonMiddle = 2,
    kXButtonRight = 3,
    kXButtonWheelUp = 4,
    kXButtonWheelDown = 5,
    kXButtonWheelLeft = 6,
    kXButtonWheelRight = 7,
};

// Turns the event records the core posts into what XTest can do. X has no click count (each
// client counts its own clicks from the time and place of presses), no pixel scrolling (only
// wheel buttons) and no magnify gesture (Ctrl + wheel zooms in browsers, viewers and editors),
// so the translator keeps what spans events: where a multi-click began, the scroll that did not
// yet make a wheel click, and the magnification that did not yet make a zoom step.
class EventTranslator {
  public:
    // What one wheel click scrolls in the toolkits: three lines of 14-20 px (Qt's lists 42 px,
    // its scroll areas 60 px, GTK and the browsers about 50), so that content under a scrolling
    // finger moves as far as the finger does, and momentum in the same scale.
    static constexpr double kPixelsPerWheelClick = 50;
    // Magnification per Ctrl + wheel click.
    static constexpr double kMagnificationPerClick = 0.1;
    // Wheel clicks one event may give per axis; more is a runaway delta, not a scroll.
    static constexpr int kMaxClicksPerEvent = 100;

    std::vector<XInputAction> translate(const EventRecord& event);

  private:
    void press(const EventRecord& event, uint8_t button, std::vector<XInputAction>& actions);
    void release(const EventRecord& event, uint8_t button, std::vector<XInputAction>& actions);
    void scroll(const EventRecord& event, std::vector<XInputAction>& actions);
    void magnify(const EventRecord& event, std::vector<XInputAction>& actions);
    void move(Point location, std::vector<XInputAction>& actions);

    Point firstPress_;
    // A multi-click press was posted at the first press's point; its release stays there.
    bool releaseInPlace_ = false;
    double wheelRemainder_[2] = {0, 0};  // vertical, horizontal, in wheel clicks
    double magnification_ = 0;
};

// Root coordinates of an absolute point: nearest pixel, within X's 16-bit range.
int toRootCoordinate(double value);

}  // namespace mivu::platform::linux
