#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/EventVocabulary.h"
#include "platform/Geometry.h"

namespace mivu::platform {

// One event as the core builds it: CoreGraphics' vocabulary, with integer and double fields kept
// by number exactly as set. A backend translates the record for its window system when posting.
struct EventRecord {
    uint32_t type = kCGEventNull;
    Point location;  // absolute coordinates, points
    std::optional<uint32_t> mouseButton;
    std::optional<uint64_t> flags;
    std::map<uint32_t, int64_t> integerFields;
    std::map<uint32_t, double> doubleFields;
    std::optional<uint32_t> scrollUnit;  // scroll-wheel events only

    // A mouse event as CGEventCreateMouseEvent makes it (no source).
    static EventRecord mouse(uint32_t type, Point location, uint32_t button);
    // A scroll-wheel event as CGEventCreateScrollWheelEvent2 makes it: the wheels go into the
    // delta-axis fields 11, 12 and 13 (only as many as `wheelCount`).
    static EventRecord scrollWheel(uint32_t unit, uint32_t wheelCount, int32_t wheel1,
                                   int32_t wheel2, int32_t wheel3);

    void setIntegerValueField(uint32_t field, int64_t value) { integerFields[field] = value; }
    void setDoubleValueField(uint32_t field, double value) { doubleFields[field] = value; }
    int64_t integerValueField(uint32_t field) const;
    double doubleValueField(uint32_t field) const;
    bool operator==(const EventRecord&) const = default;
};

// Posting events at the HID level, and what the system says about the pointer.
class EventFacility {
  public:
    virtual ~EventFacility() = default;
    // An empty event (CGEventCreate without source): type null, at the pointer's location.
    virtual EventRecord createEvent() const = 0;
    virtual Point currentLocation() const = 0;
    // Posts at the HID event tap location.
    virtual void post(const EventRecord& event) = 0;
    virtual double doubleClickInterval() const = 0;  // seconds
};

}  // namespace mivu::platform
