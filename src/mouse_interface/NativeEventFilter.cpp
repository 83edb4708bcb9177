#include "mouse_interface/NativeEventFilter.h"

#include <string>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/EventMarker.h"
#include "platform/Services.h"

namespace mivu {

namespace {

using platform::EventRecord;

bool isMovement(uint32_t type) {
    return type == platform::kCGEventMouseMoved || type == platform::kCGEventLeftMouseDragged ||
           type == platform::kCGEventRightMouseDragged;
}

bool isTapDisabledNotification(uint32_t type) {
    return type == platform::kCGEventTapDisabledByTimeout ||
           type == platform::kCGEventTapDisabledByUserInput;
}

// The first five drops are logged, then every 200th, so that a touchscreen sending hundreds of
// native events a second does not flood the log.
bool isLoggedDrop(int64_t count) {
    return count <= 5 || count % 200 == 0;
}

// An ID that cannot be read counts as 0, and is blocked as such.
int64_t entryIDOf(const platform::USBRegistryFacility* registry, platform::RegistryObject service) {
    if (!registry) return 0;
    return static_cast<int64_t>(registry->registryEntryID(service).value_or(0));
}

}  // namespace

uint64_t NativeEventFilter::eventMask() {
    uint64_t mask = 0;
    for (uint32_t type : kNativeEventFilterTypes) mask |= platform::eventMaskBit(type);
    return mask;
}

void NativeEventFilter::start() {
    const auto& facility = platform::services().eventTap;
    tap = facility ? facility->createTap(eventMask(), mivuEventMarker,
                                         [this](uint32_t type, const EventRecord& event) {
                                             return handle(type, event);
                                         })
                   : nullptr;
    if (!tap) {
        const std::string why = facility ? facility->whyNoTap() : "toegankelijkheid?";
        mivuLog("filter: kon niet starten (" + why + ")");
        return;
    }
    tapDrops_ = facility->tapsCanDrop();
    // No decision here reads where an event happened.
    tap->setLocationNeeded(false);
    if (listening_) tap->enable();
    mivuLog("filter: actief");
}

void NativeEventFilter::setListening(bool listening) {
    if (listening == listening_) return;
    listening_ = listening;
    if (!tap) return;
    if (listening) {
        tap->enable();
    } else {
        tap->disable();
    }
}

void NativeEventFilter::block(platform::RegistryObject service) {
    const platform::USBRegistryFacility* registry = platform::services().usbRegistry.shared().get();
    std::vector<int64_t> ids{entryIDOf(registry, service)};
    if (registry) {
        if (auto descendants = registry->descendants(service)) {
            for (platform::RegistryObject descendant : *descendants)
                ids.push_back(entryIDOf(registry, descendant));
        }
    }
    blockedSenders.insert(ids.begin(), ids.end());
    mivuLog("filter: " + std::to_string(ids.size()) +
            " afzender(s) van touchscreen-muis tegengehouden");
}

void NativeEventFilter::unblockAll() {
    blockedSenders.clear();
}

std::optional<EventRecord> NativeEventFilter::handle(uint32_t type, const EventRecord& event) {
    if (isTapDisabledNotification(type)) {
        if (tap && listening_) tap->enable();
        return event;
    }
    if (event.integerValueField(platform::kCGEventSourceUserData) == mivuEventMarker) return event;
    if (blockedSenders.empty()) return event;
    const bool fromBlocked =
        blockedSenders.count(event.integerValueField(platform::kCGEventSenderRegistryEntryID)) > 0;
    if (isMovement(type) && !fromBlocked && onRealMouseMove) onRealMouseMove();
    if (fromBlocked) return drop();
    return event;
}

std::optional<EventRecord> NativeEventFilter::drop() {
    ++blockedCount;
    if (isLoggedDrop(blockedCount)) {
        mivuLog("filter: Mac-gebeurtenis van touchscreen tegengehouden (" +
                std::to_string(blockedCount) + ")");
    }
    return std::nullopt;
}

}  // namespace mivu
