#include "platform/Events.h"

namespace mivu::platform {

EventRecord EventRecord::mouse(uint32_t type, Point location, uint32_t button) {
    EventRecord event;
    event.type = type;
    event.location = location;
    event.mouseButton = button;
    return event;
}

EventRecord EventRecord::scrollWheel(uint32_t unit, uint32_t wheelCount, int32_t wheel1,
                                     int32_t wheel2, int32_t wheel3) {
    EventRecord event;
    event.type = kCGEventScrollWheel;
    event.scrollUnit = unit;
    const int32_t wheels[] = {wheel1, wheel2, wheel3};
    for (uint32_t i = 0; i < wheelCount && i < 3; ++i) {
        event.integerFields[kCGScrollWheelEventDeltaAxis1 + i] = wheels[i];
    }
    return event;
}

int64_t EventRecord::integerValueField(uint32_t field) const {
    auto found = integerFields.find(field);
    return found == integerFields.end() ? 0 : found->second;
}

double EventRecord::doubleValueField(uint32_t field) const {
    auto found = doubleFields.find(field);
    return found == doubleFields.end() ? 0 : found->second;
}

}  // namespace mivu::platform
