#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Events.h"

namespace mivu::platform {

// An event tap's mask bit for `type`; types above 63 have none.
constexpr uint64_t eventMaskBit(uint32_t type) {
    return type > 63 ? 0 : uint64_t{1} << type;
}

// What a tap does with each event: the event to pass on, or nothing to drop it.
using EventTapCallback =
    std::function<std::optional<EventRecord>(uint32_t type, const EventRecord& event)>;

// An active tap at the head of the HID-level event stream, delivering on the main run loop.
class EventTap {
  public:
    virtual ~EventTap() = default;
    // Enables the tap, after creation and again after the system disabled it.
    virtual void enable() = 0;
    // Stops the delivery until the next enable(). A tap that listens is woken by every pointer
    // event of every device, so its owner lets it listen only while it needs what it reports.
    virtual void disable() = 0;
    // Whether the callback reads the events' locations (it does, unless told otherwise). A tap
    // whose stream carries no location has to ask the system for it, event by event; told that
    // nobody reads it, it asks not and leaves the location at (0, 0).
    virtual void setLocationNeeded(bool needed) = 0;
};

// The stream of pointer events with their sender, able to drop.
class EventTapFacility {
  public:
    virtual ~EventTapFacility() = default;
    // A tap for the event types in `mask` (bit 1 << type), added to the main run loop but not yet
    // enabled; absent when the process may not tap events (no accessibility permission).
    // `ownEventUserData` is what the process writes into the source user-data field
    // (kCGEventSourceUserData) of the events it posts itself. Where the events reach the tap with
    // their fields, as the system's own taps do, the tap needs it not; a tap that tells the
    // process's own events apart by other means writes it into their records, so that the callback
    // sees them as the process posted them.
    virtual std::unique_ptr<EventTap> createTap(uint64_t mask, int64_t ownEventUserData,
                                                EventTapCallback callback) = 0;
    // Why createTap() made no tap, in the few words of the log line that says so: for the
    // system's own taps, the missing accessibility permission.
    virtual std::string whyNoTap() const { return "toegankelijkheid?"; }
    // Whether a tap's answer holds an event back. Where it cannot, the tap only observes: what it
    // drops reaches the desktop all the same, and whatever holds a device's events back does so
    // without it.
    virtual bool tapsCanDrop() const { return true; }
};

}  // namespace mivu::platform
