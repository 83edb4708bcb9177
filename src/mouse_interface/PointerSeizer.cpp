#include "mouse_interface/PointerSeizer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "log/MivuLog.h"
#include "mouse_interface/AbsolutePointer.h"
#include "mouse_interface/NativeEventFilter.h"
#include "platform/HIDUsages.h"
#include "platform/Services.h"

namespace mivu {

namespace {

using platform::HIDDeviceRef;
using platform::HIDManager;
using platform::HIDUsagePair;
using namespace platform::hid_usage;

const std::vector<HIDUsagePair> kTouchscreenMatching = {
    {kUsagePageDigitizers, kUsageTouchScreen},
};
// The user's real mouse and trackpad match these too; only those at a touchscreen's location are
// seized.
const std::vector<HIDUsagePair> kPointerMatching = {
    {kUsagePageGenericDesktop, kUsageMouse},
    {kUsagePageGenericDesktop, kUsagePointer},
};

std::optional<int64_t> locationOf(const HIDDeviceRef& device) {
    return device ? device->intProperty(platform::kIOHIDLocationIDKey) : std::nullopt;
}

std::string hexResult(platform::IOReturn result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(result));
    return text;
}

}  // namespace

void PointerSeizer::setActive(bool active) {
    if (active == isActive) return;
    if (active) {
        start();
    } else {
        stop();
    }
}

void PointerSeizer::setEventFilter(const std::shared_ptr<NativeEventFilter>& filter) {
    eventFilter_ = filter;
    if (!filter) return;
    std::weak_ptr<PointerSeizer> self = weak_from_this();
    filter->onRealMouseMove = [self] {
        if (auto seizer = self.lock()) seizer->realMouseMoved();
    };
    updateFilterListening();
}

bool PointerSeizer::watchesRealMouse() const {
    const std::shared_ptr<NativeEventFilter> filter = eventFilter_.lock();
    return filter && filter->isRunning();
}

void PointerSeizer::setTranslationEnabled(bool enabled) {
    if (enabled == isTranslationEnabled) return;
    isTranslationEnabled = enabled;
    if (enabled) return;
    for (const auto& [key, translator] : pointers) translator->translationSwitchedOff();
}

void PointerSeizer::realMouseMoved() {
    for (const auto& [key, translator] : pointers) translator->realMouseMoved();
}

void PointerSeizer::cursorClaimChanged() {
    updateFilterListening();
}

bool PointerSeizer::needsFilter() const {
    if (pointers.empty()) return false;
    const std::shared_ptr<NativeEventFilter> filter = eventFilter_.lock();
    if (filter && filter->dropsEvents()) return true;
    return std::any_of(pointers.begin(), pointers.end(),
                       [](const auto& entry) { return entry.second->claimsCursor(); });
}

void PointerSeizer::updateFilterListening() {
    if (auto filter = eventFilter_.lock()) filter->setListening(needsFilter());
}

void PointerSeizer::start() {
    isActive = true;
    touchManager = openManager(kTouchscreenMatching, &PointerSeizer::digitizerMatched,
                               &PointerSeizer::digitizerRemoved);
    pointerManager = openManager(kPointerMatching, &PointerSeizer::pointerMatched,
                                 &PointerSeizer::pointerRemoved);
    rescan();
}

// The callbacks hold the seizer weakly: one still queued when the seizer is gone does nothing.
std::unique_ptr<HIDManager> PointerSeizer::openManager(std::vector<HIDUsagePair> matching,
                                                       DeviceHandler matched,
                                                       DeviceHandler removed) {
    auto manager = platform::services().hid->createManager();
    if (!manager) return nullptr;
    std::weak_ptr<PointerSeizer> self = weak_from_this();
    auto handler = [self](DeviceHandler handle) {
        return [self, handle](platform::IOReturn, HIDManager*, const HIDDeviceRef& device) {
            if (auto seizer = self.lock()) ((*seizer).*handle)(device);
        };
    };
    manager->setDeviceMatching(std::move(matching));
    manager->registerDeviceMatchingCallback(handler(matched));
    manager->registerDeviceRemovalCallback(handler(removed));
    (void)manager->open(platform::kIOHIDOptionsTypeNone);
    return manager;
}

void PointerSeizer::stop() {
    isActive = false;
    // Moved out first, so that nothing a translator does while stopping meets a half-emptied table.
    auto translators = std::move(pointers);
    pointers.clear();
    for (const auto& [key, translator] : translators) translator->stop();
    translators.clear();
    if (auto filter = eventFilter_.lock()) filter->unblockAll();
    updateFilterListening();
    for (auto* manager : {&pointerManager, &touchManager}) {
        if (*manager) (void)(*manager)->close();
        manager->reset();
    }
    touchLocations.clear();
}

void PointerSeizer::digitizerMatched(const HIDDeviceRef& device) {
    auto location = locationOf(device);
    if (!location) return;
    touchLocations.insert(*location);
    mivuLog("touchscreen gezien op LocationID " + std::to_string(*location));
    rescan();
}

// A mouse interface already seized at the location stays seized.
void PointerSeizer::digitizerRemoved(const HIDDeviceRef& device) {
    auto location = locationOf(device);
    if (!location) return;
    touchLocations.erase(*location);
}

void PointerSeizer::pointerMatched(const HIDDeviceRef&) {
    rescan();
}

// The device is gone: the translator ends its gesture without touching it. The service's IDs stay
// blocked in the filter until the seizer stops.
void PointerSeizer::pointerRemoved(const HIDDeviceRef& device) {
    if (!device) return;
    auto entry = pointers.find(device->serviceID());
    if (entry == pointers.end()) return;
    std::shared_ptr<AbsolutePointer> translator = std::move(entry->second);
    pointers.erase(entry);
    mivuLog("muisdeel losgekoppeld");
    translator->abandon();
    updateFilterListening();
}

void PointerSeizer::rescan() {
    if (!isActive || !pointerManager) return;
    for (const HIDDeviceRef& device : pointerManager->copyDevices()) {
        if (!device || pointers.count(device->serviceID())) continue;
        auto location = locationOf(device);
        if (!location || !touchLocations.count(*location)) continue;
        seize(device, *location);
    }
}

// A refused seize is tried again at the next rescan.
void PointerSeizer::seize(const HIDDeviceRef& device, int64_t location) {
    platform::IOReturn result = device->open(platform::kIOHIDOptionsTypeSeizeDevice);
    if (result != platform::kIOReturnSuccess) {
        mivuLog("muisdeel overnemen MISLUKT (LocationID " + std::to_string(location) + ", fout " +
                hexResult(result) + ")");
        return;
    }
    auto translator = std::make_shared<AbsolutePointer>(device, location, weak_from_this());
    translator->start();
    pointers[device->serviceID()] = std::move(translator);
    if (auto filter = eventFilter_.lock()) filter->block(device->service());
    updateFilterListening();
    mivuLog("muisdeel van touchscreen overgenomen (LocationID " + std::to_string(location) + ")");
}

}  // namespace mivu
