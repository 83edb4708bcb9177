#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"

namespace mivu::platform::sim {

struct SimEventTapState;

// A scripted event tap: a test delivers native events and system notifications and sees what the
// tap passed on. The taps of one facility share its script.
class SimEventTapFacility final : public EventTapFacility {
  public:
    SimEventTapFacility();
    ~SimEventTapFacility() override;

    // The scripted events carry their fields as the test set them, so `ownEventUserData` is only
    // kept, for lastOwnEventUserData().
    std::unique_ptr<EventTap> createTap(uint64_t mask, int64_t ownEventUserData,
                                        EventTapCallback callback) override;

    // Whether the process may tap events; without it createTap() makes no tap.
    bool permitted = true;
    // What whyNoTap() answers, when set; otherwise the missing permission, as the system's.
    std::string refusal;
    std::string whyNoTap() const override;
    // Whether the taps' answers count, as the system's do; false plays an observing tap.
    bool canDrop = true;
    bool tapsCanDrop() const override { return canDrop; }
    int tapsCreated() const;
    // The mask of the most recent tap; 0 before any.
    uint64_t lastMask() const;
    // The own-event user data the most recent tap was made with; 0 before any.
    int64_t lastOwnEventUserData() const;
    // Whether the live tap is enabled: false before enable(), after disable() and after the
    // system disabled it.
    bool isEnabled() const;
    int enableCount() const;
    // Whether the live tap's callback reads locations (the scripted events carry theirs anyway).
    bool isLocationNeeded() const;

    // Offers `event` of `type` to the live, enabled tap when its mask holds the type. Returns what
    // the tap passed on, or nothing when it dropped the event; an event no tap sees passes as it
    // is.
    std::optional<EventRecord> deliver(uint32_t type, const EventRecord& event);
    // The system disables the live tap (kCGEventTapDisabledByTimeout or ...ByUserInput) and tells
    // its callback; returns what the callback passed on.
    std::optional<EventRecord> disableTap(uint32_t notification);

  private:
    std::shared_ptr<SimEventTapState> state_;
};

// A native pointer event as a HID service sends it: `sender` in the sender field.
EventRecord nativePointerEvent(uint32_t type, Point location, uint64_t sender);

}  // namespace mivu::platform::sim
