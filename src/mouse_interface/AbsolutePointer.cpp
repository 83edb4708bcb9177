#include "mouse_interface/AbsolutePointer.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "log/MivuLog.h"
#include "mouse_interface/PointerSeizer.h"
#include "platform/HIDUsages.h"
#include "platform/Services.h"

namespace mivu {

using platform::HIDElement;
using platform::HIDElementType;
using platform::Point;

namespace {

using namespace platform::hid_usage;

constexpr uint32_t kUsagePageButton = 0x09;
constexpr uint32_t kUsageButton1 = 0x01;

// Our element trees type absolute Generic Desktop X and Y as axis elements, as IOKit does, so the
// axis type counts here beside misc and button: without it no real mouse interface would have
// coordinates.
bool isCandidate(const HIDElement& element) {
    return element.type == HIDElementType::InputMisc ||
           element.type == HIDElementType::InputButton || element.type == HIDElementType::InputAxis;
}

bool hasUsage(const HIDElement& element, uint32_t page, uint32_t usage) {
    return element.usagePage == page && element.usage == usage;
}

void takeFirst(const HIDElement*& field, const HIDElement* element) {
    if (!field) field = element;
}

std::string logicalMaxText(const HIDElement* element) {
    return std::to_string(element ? element->logicalMax : -1);
}

// Fractions outside the range, and one that is not a number, are pinned to its ends.
double clampedFraction(double fraction) {
    if (!(fraction > 0)) return 0;
    return fraction > 1 ? 1 : fraction;
}

// The glass point as the display shows it, turned by `degrees`. Only the quarter turns move it;
// other angles leave it as it is.
Point rotated(Point relative, double degrees) {
    double angle = std::fmod(degrees, 360);
    if (angle < 0) angle += 360;
    if (angle == 180) return {1 - relative.x, 1 - relative.y};
    if (angle == 90) return {1 - relative.y, relative.x};
    if (angle == 270) return {relative.y, 1 - relative.x};
    return relative;
}

}  // namespace

AbsolutePointer::AbsolutePointer(platform::HIDDeviceRef theDevice, int64_t theLocationID,
                                 std::weak_ptr<PointerSeizer> theOwner)
    : device(std::move(theDevice)),
      locationID(theLocationID),
      owner(std::move(theOwner)),
      lastDownTime(-std::numeric_limits<double>::infinity()),
      lastMoveTime(platform::services().runLoop->now()) {
    findElements();
    logElements();
}

// Timers hold the translator only weakly, but a repeating one would keep the loop busy for
// nothing once it is gone.
AbsolutePointer::~AbsolutePointer() {
    holdTimer.cancel();
    momentumTimer.cancel();
    cursorReturn.cancel();
}

AbsolutePointer::TransitionTrace& AbsolutePointer::traceSink() {
    static TransitionTrace trace;
    return trace;
}

void AbsolutePointer::setTransitionTrace(TransitionTrace trace) {
    traceSink() = std::move(trace);
}

void AbsolutePointer::findElements() {
    auto elements = device->copyMatchingElements();
    if (!elements) return;
    for (const HIDElement* element : *elements) {
        if (!element || !isCandidate(*element)) continue;
        if (hasUsage(*element, kUsagePageButton, kUsageButton1)) takeFirst(buttonElement, element);
        if (hasUsage(*element, kUsagePageGenericDesktop, kUsageX)) takeFirst(xElement, element);
        if (hasUsage(*element, kUsagePageGenericDesktop, kUsageY)) takeFirst(yElement, element);
    }
}

void AbsolutePointer::logElements() const {
    mivuLog("muisdeel elementen: x=" + logicalMaxText(xElement) + " y=" + logicalMaxText(yElement) +
            " knop=" + (buttonElement ? "true" : "false"));
}

void AbsolutePointer::start() {
    std::weak_ptr<AbsolutePointer> weak = weak_from_this();
    device->registerInputReportCallback(
        [weak](platform::IOReturn, uint32_t, std::span<const uint8_t>) {
            if (auto self = weak.lock()) {
                self->handleReport();
                self->noteCursorClaim();
            }
        });
}

void AbsolutePointer::stop() {
    endGesture();
    device->registerInputReportCallback({});
    device->close();
}

void AbsolutePointer::abandon() {
    endGesture();
}

void AbsolutePointer::endGesture() {
    holdTimer.cancel();
    cancelMomentum();
    momentum = {};
    showCursor();
    if (mode == Mode::dragging) {
        postMouse(platform::kCGEventLeftMouseUp, lastPoint, platform::kCGMouseButtonLeft,
                  clickState);
    }
    enter(Mode::idle, "beëindigd", lastPoint);
    noteCursorClaim();
}

void AbsolutePointer::showCursor() {
    if (!cursorHidden) return;
    platform::services().cursor->show();
    cursorHidden = false;
    noteCursorClaim();
}

bool AbsolutePointer::claimsCursor() const {
    return cursorHidden || momentumTimer.isActive() || cursorReturn.isActive() ||
           savedCursor.has_value();
}

void AbsolutePointer::noteCursorClaim() {
    const bool claims = claimsCursor();
    if (claims == claimNoted) return;
    claimNoted = claims;
    if (auto seizer = owner.lock()) seizer->cursorClaimChanged();
}

bool AbsolutePointer::isCursorHidden() const {
    return cursorHidden;
}

void AbsolutePointer::realMouseMoved() {
    showCursor();
    cancelMomentum();
    momentum = {};
    forgetCursorReturn();
    noteCursorClaim();
}

void AbsolutePointer::translationSwitchedOff() {
    endGesture();
    forgetCursorReturn();
    noteCursorClaim();
}

void AbsolutePointer::handleReport() {
    const std::optional<double> rx = relativeValue(xElement);
    if (!rx) return;
    const std::optional<double> ry = relativeValue(yElement);
    if (!ry) return;
    const bool pressed = isPressed();
    const std::optional<Point> p = mappedPoint({*rx, *ry});
    if (!p) return;
    handle(pressed, *p);
    lastPoint = *p;
}

std::optional<double> AbsolutePointer::relativeValue(const HIDElement* element) const {
    if (!element) return std::nullopt;
    const std::optional<platform::HIDValue> value = device->getValue(*element);
    if (!value) return std::nullopt;
    const double min = static_cast<double>(element->logicalMin);
    const double max = static_cast<double>(element->logicalMax);
    if (!(max > min)) return std::nullopt;
    return clampedFraction((static_cast<double>(value->integerValue) - min) / (max - min));
}

bool AbsolutePointer::isPressed() const {
    if (!buttonElement) return false;
    const std::optional<platform::HIDValue> value = device->getValue(*buttonElement);
    return value && value->integerValue != 0;
}

std::optional<Point> AbsolutePointer::mappedPoint(Point relative) const {
    const std::shared_ptr<PointerSeizer> seizer = owner.lock();
    if (!seizer || !seizer->isTranslationEnabled || !seizer->screenForLocation) return std::nullopt;
    const std::shared_ptr<PXMScreen> screen = seizer->screenForLocation(locationID);
    if (!screen) return std::nullopt;
    const double extra =
        seizer->extraRotationForLocation ? seizer->extraRotationForLocation(locationID) : 0;
    const Point turned = rotated(relative, screen->rotation + extra);
    return screen->convertPointRelativeToAbsolute(screen->convertGlassPointToContentPoint(turned));
}

}  // namespace mivu
