#include "platform/linux/EventTranslation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mivu::platform::linux {
namespace {

// Every magnification field of a magnify gesture event carries the same value; the first is read.
constexpr uint32_t kMagnificationField = kGestureMagnificationFields[0];

// Sums of decimal steps (0.1 + 0.1 + 0.1) fall a hair short of the whole step count.
constexpr double kStepTolerance = 1e-9;

uint8_t xButton(const EventRecord& event) {
    switch (event.mouseButton.value_or(kCGMouseButtonLeft)) {
        case kCGMouseButtonLeft:
            return kXButtonLeft;
        case kCGMouseButtonRight:
            return kXButtonRight;
        default:
            return kXButtonMiddle;
    }
}

// Whole steps in `amount`, toward zero, at most kMaxClicksPerEvent.
int wholeSteps(double amount) {
    double steps = std::trunc(amount + std::copysign(kStepTolerance, amount));
    return static_cast<int>(std::clamp<double>(steps, -EventTranslator::kMaxClicksPerEvent,
                                               EventTranslator::kMaxClicksPerEvent));
}

// The nearest whole number of steps in `amount` (halves away from zero), at most
// kMaxClicksPerEvent.
int nearestSteps(double amount) {
    return static_cast<int>(std::clamp<double>(std::round(amount),
                                               -EventTranslator::kMaxClicksPerEvent,
                                               EventTranslator::kMaxClicksPerEvent));
}

void clicks(int count, uint8_t positive, uint8_t negative, std::vector<XInputAction>& actions) {
    uint8_t button = count > 0 ? positive : negative;
    for (int i = 0; i < std::abs(count); ++i) {
        actions.push_back(XInputAction::press(button));
        actions.push_back(XInputAction::release(button));
    }
}

}  // namespace

int toRootCoordinate(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

std::vector<XInputAction> EventTranslator::translate(const EventRecord& event) {
    std::vector<XInputAction> actions;
    switch (event.type) {
        case kCGEventLeftMouseDown:
        case kCGEventRightMouseDown:
        case kCGEventOtherMouseDown:
            press(event, xButton(event), actions);
            break;
        case kCGEventLeftMouseUp:
        case kCGEventRightMouseUp:
        case kCGEventOtherMouseUp:
            release(event, xButton(event), actions);
            break;
        case kCGEventMouseMoved:
        case kCGEventLeftMouseDragged:
        case kCGEventRightMouseDragged:
        case kCGEventOtherMouseDragged:
            move(event.location, actions);
            break;
        case kCGEventScrollWheel:
            scroll(event, actions);
            break;
        case kCGEventGesture:
            magnify(event, actions);
            break;
        default:
            break;
    }
    return actions;
}

void EventTranslator::move(Point location, std::vector<XInputAction>& actions) {
    releaseInPlace_ = false;
    actions.push_back(
        XInputAction::motion(toRootCoordinate(location.x), toRootCoordinate(location.y)));
}

// X clients count a double click only within a few pixels of the first press, while the core
// allows its own, larger tolerance: the second and third press go where the first went.
void EventTranslator::press(const EventRecord& event, uint8_t button,
                            std::vector<XInputAction>& actions) {
    bool followUp = event.integerValueField(kCGMouseEventClickState) >= 2;
    if (!followUp) firstPress_ = event.location;
    move(followUp ? firstPress_ : event.location, actions);
    releaseInPlace_ = followUp;
    actions.push_back(XInputAction::press(button));
}

void EventTranslator::release(const EventRecord& event, uint8_t button,
                              std::vector<XInputAction>& actions) {
    if (!releaseInPlace_) move(event.location, actions);
    releaseInPlace_ = false;
    actions.push_back(XInputAction::release(button));
}

// Pixels become wheel clicks to the nearest click, the rest carried to the next event of the axis,
// so that the content is never more than half a click from the finger, a slow scroll still turns
// the wheel and a fast one turns it no more than its pixels. A line is one click.
void EventTranslator::scroll(const EventRecord& event, std::vector<XInputAction>& actions) {
    bool pixels = event.scrollUnit.value_or(kCGScrollEventUnitLine) == kCGScrollEventUnitPixel;
    const uint32_t fields[] = {kCGScrollWheelEventDeltaAxis1, kCGScrollWheelEventDeltaAxis2};
    const uint8_t positive[] = {kXButtonWheelUp, kXButtonWheelLeft};
    const uint8_t negative[] = {kXButtonWheelDown, kXButtonWheelRight};
    for (int axis = 0; axis < 2; ++axis) {
        double delta = static_cast<double>(event.integerValueField(fields[axis]));
        wheelRemainder_[axis] += pixels ? delta / kPixelsPerWheelClick : delta;
        int count =
            pixels ? nearestSteps(wheelRemainder_[axis]) : wholeSteps(wheelRemainder_[axis]);
        wheelRemainder_[axis] -= count;
        // A runaway delta leaves no backlog behind it.
        if (std::abs(wheelRemainder_[axis]) >= 1) wheelRemainder_[axis] = 0;
        clicks(count, positive[axis], negative[axis], actions);
    }
}

void EventTranslator::magnify(const EventRecord& event, std::vector<XInputAction>& actions) {
    auto phase = static_cast<uint64_t>(event.integerValueField(kGesturePhaseField));
    if (phase == kTouchPhaseBegan) magnification_ = 0;
    magnification_ += event.doubleValueField(kMagnificationField);
    if (std::isnan(magnification_)) magnification_ = 0;
    int count = wholeSteps(magnification_ / kMagnificationPerClick);
    magnification_ -= count * kMagnificationPerClick;
    if (std::abs(magnification_) >= kMagnificationPerClick) magnification_ = 0;
    if (phase == kTouchPhaseEnded || phase == kTouchPhaseCancelled) magnification_ = 0;
    if (count == 0) return;
    actions.push_back(XInputAction::controlPress());
    clicks(count, kXButtonWheelUp, kXButtonWheelDown, actions);
    actions.push_back(XInputAction::controlRelease());
}

}  // namespace mivu::platform::linux
