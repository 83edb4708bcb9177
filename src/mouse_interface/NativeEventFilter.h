#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/EventTap.h"
#include "platform/Events.h"
#include "platform/USBRegistry.h"

namespace mivu {

// The pointer event types the filter taps, in the order its mask is built.
inline constexpr uint32_t kNativeEventFilterTypes[] = {
    platform::kCGEventLeftMouseDown,     platform::kCGEventLeftMouseUp,
    platform::kCGEventLeftMouseDragged,  platform::kCGEventRightMouseDown,
    platform::kCGEventRightMouseUp,      platform::kCGEventRightMouseDragged,
    platform::kCGEventOtherMouseDown,    platform::kCGEventOtherMouseUp,
    platform::kCGEventOtherMouseDragged, platform::kCGEventMouseMoved,
    platform::kCGEventScrollWheel,
};

// The active event tap that silences a seized touchscreen's own mouse interface: it drops every
// pointer event whose sender is a blocked service and passes all others unchanged, the program's
// own marked events always. Movement of any other pointer is reported through onRealMouseMove.
// Lives as long as its tap: the tap's callback refers to it unretained.
class NativeEventFilter {
  public:
    NativeEventFilter() = default;
    NativeEventFilter(const NativeEventFilter&) = delete;
    NativeEventFilter& operator=(const NativeEventFilter&) = delete;

    // The tap's mask: the bit of every type of kNativeEventFilterTypes.
    static uint64_t eventMask();

    // Creates the tap, listening unless told otherwise; without a tap (no permission to tap, or
    // a platform that cannot), the filter stays inert and logs why.
    void start();
    // Whether a tap was made.
    bool isRunning() const { return tap != nullptr; }
    // Whether its drops hold events back; otherwise the tap only observes (and the native events
    // of a seized interface are held back by other means).
    bool dropsEvents() const { return tap && tapDrops_; }
    // Whether the tap receives events. Every pointer event of every device wakes a listening
    // tap, so the owner of onRealMouseMove lets it listen only while it needs it. A filter
    // listens from its start until told otherwise.
    void setListening(bool listening);
    bool isListening() const { return listening_; }
    // Blocks the events of `service` and of all its descendants in the service plane.
    void block(platform::RegistryObject service);
    void unblockAll();

    // Registry entry IDs of the services whose events are dropped.
    std::set<int64_t> blockedSenders;
    // Called for movement of a pointer that is not blocked, while some sender is blocked.
    std::function<void()> onRealMouseMove;

  private:
    std::optional<platform::EventRecord> handle(uint32_t type, const platform::EventRecord& event);
    std::optional<platform::EventRecord> drop();

    std::unique_ptr<platform::EventTap> tap;
    bool listening_ = true;
    bool tapDrops_ = false;
    // Events dropped since the filter was made; unblockAll() leaves it as it is.
    int64_t blockedCount = 0;
};

}  // namespace mivu
