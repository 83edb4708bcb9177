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

    // Creates and enables the tap; without the permission to tap, the filter stays inert.
    void start();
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
    // Events dropped since the filter was made; unblockAll() leaves it as it is.
    int64_t blockedCount = 0;
};

}  // namespace mivu
