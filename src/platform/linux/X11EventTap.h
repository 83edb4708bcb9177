#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventTap.h"
#include "platform/linux/X11Connection.h"

namespace mivu::platform::linux {

// The sender of events from a pointer that has no registry entry: one without an evdev node (the
// XTest devices, a pointer of a remote X server) or whose node the registry does not know. No
// registry entry has this ID, and it is not 0, the ID of an entry whose ID could not be read (which
// the native event filter blocks as such), so such a pointer is never taken for a blocked one.
inline constexpr uint64_t kSenderWithoutRegistryEntry = UINT64_MAX;

// The registry entry ID of the service an evdev node ("/dev/input/eventN") belongs to; absent when
// the registry knows no entry for it.
using DeviceNodeSender = std::function<std::optional<uint64_t>(const std::string& devnode)>;

// The event tap on X11: an observer of every pointer, not a filter. X cannot hold back another
// client's or a device's events, so the tap's answer has no effect: what the callback drops still
// reaches the desktop. The native events of a seized touchscreen mouse are kept from the desktop
// by the evdev grab of its nodes instead; the filter's decisions still run, and its drops are
// counted and logged.
//
// It reads XInput2 raw events (XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease) of all master
// pointers on the root window, on the connection's run loop; raw events arrive whatever window the
// pointer is over and during other clients' grabs. Each becomes the pointer event the core's
// vocabulary names (see RawPointerEventTranslator), at the location of the master pointer that
// moved, with the sender field (kCGEventSenderRegistryEntryID) set to the registry entry ID of the
// source device's "Device Node", or kSenderWithoutRegistryEntry. Only the types in the tap's mask
// reach the callback.
//
// Own events: the events of the XTest pointer attached to the master this connection posts
// through (its client pointer) are the ones X11EventFacility posts on the same connection; the tap
// writes the process's own-event user data into their kCGEventSourceUserData field, which XTest
// cannot carry. A known limit: every other client posting through XTest onto the same master
// (xdotool, a VNC server, an on-screen keyboard) uses the same XTest device, so its events count
// as ours too.
//
// The system never disables the tap, so no kCGEventTapDisabledBy... notification occurs; enable()
// selects the events and disable() deselects them, so that a tap nobody listens to costs the
// process no wake-up. The location of each event takes a round trip (XIQueryPointer), asked only
// while the callback needs locations. One tap is live per facility: a newer tap replaces the
// older one, which then receives nothing.
class X11EventTapFacility final : public EventTapFacility {
  public:
    // `connection` must be the one the event facility posts through, so that its own events are
    // recognised. `senderOf` resolves device nodes (the Linux registry's, unless a test gives one).
    explicit X11EventTapFacility(std::shared_ptr<X11Connection> connection,
                                 DeviceNodeSender senderOf = {});
    ~X11EventTapFacility() override;

    // Absent when the server has no XInput 2.
    std::unique_ptr<EventTap> createTap(uint64_t mask, int64_t ownEventUserData,
                                        EventTapCallback callback) override;

    // Names the missing XInput 2.
    std::string whyNoTap() const override;
    // X holds back no other client's or device's events.
    bool tapsCanDrop() const override { return false; }

    bool hasXInput2() const { return hasXInput2_; }

  private:
    std::shared_ptr<X11Connection> connection_;
    DeviceNodeSender senderOf_;
    bool hasXInput2_ = false;
    uint8_t xinputOpcode_ = 0;
    std::shared_ptr<uint64_t> liveTap_;
    uint64_t tapsCreated_ = 0;
};

}  // namespace mivu::platform::linux
