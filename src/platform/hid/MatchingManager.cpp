/*
 * Keeps the list of matched devices while the manager is open and turns arrivals and departures
 * into callbacks. open() and deviceAppeared() both lead to add(), which opens the device, records
 * an entry and posts an event. The posted task runs later and ends in deliver(), which looks at
 * the entries as they are then, not as they were when it was posted. close() empties the list and
 * so ends the session that those tasks belong to.
 */
#include "platform/hid/MatchingManager.h"

#include <algorithm>

namespace mivu::platform::hid {

MatchingManager::MatchingManager() : self_(std::make_shared<MatchingManager*>(this)) {}

void MatchingManager::setDeviceMatching(std::vector<HIDUsagePair> criteria) {
    criteria_ = std::move(criteria);
}

void MatchingManager::registerDeviceMatchingCallback(DeviceCallback callback) {
    matchingCallback_ = std::move(callback);
}

void MatchingManager::registerDeviceRemovalCallback(DeviceCallback callback) {
    removalCallback_ = std::move(callback);
}

IOReturn MatchingManager::open(uint32_t options) {
    if (open_) return kIOReturnSuccess;
    open_ = true;
    options_ = options;
    ++session_;
    for (const auto& device : presentDevices()) {
        if (matches(*device)) add(device);
    }
    return kIOReturnSuccess;
}

IOReturn MatchingManager::close() {
    if (!open_) return kIOReturnNotOpen;
    open_ = false;
    // A device that has gone answers kIOReturnNoDevice and stays as it is.
    for (const auto& entry : entries_) {
        if (entry.openedByUs) closeDevice(*entry.device);
    }
    entries_.clear();
    return kIOReturnSuccess;
}

std::vector<HIDDeviceRef> MatchingManager::copyDevices() const {
    std::vector<HIDDeviceRef> devices;
    for (const auto& entry : entries_) devices.push_back(entry.device);
    return devices;
}

void MatchingManager::deviceAppeared(const HIDDeviceRef& device) {
    if (open_ && matches(*device) && !find(device.get())) add(device);
}

void MatchingManager::deviceGone(const HIDDeviceRef& device) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& entry) { return entry.device == device; });
    if (it == entries_.end()) return;
    // The flag is copied first because erase() invalidates the iterator.
    bool reported = it->reported;
    entries_.erase(it);
    if (reported) post(Event::Removed, device);
}

bool MatchingManager::matches(const HIDDevice& device) const {
    if (criteria_.empty()) return true;
    auto pairs = device.usagePairs();
    return std::any_of(pairs.begin(), pairs.end(), [&](const HIDUsagePair& pair) {
        return std::find(criteria_.begin(), criteria_.end(), pair) != criteria_.end();
    });
}

void MatchingManager::add(const HIDDeviceRef& device) {
    bool opened = leavesOpen(openDevice(*device, options_));
    // The entry is kept even when the open failed, so such a device is still reported; the flag
    // only decides whether close() closes it.
    entries_.push_back({device, opened, false});
    post(Event::Matched, device);
}

MatchingManager::Entry* MatchingManager::find(const HIDDevice* device) {
    for (auto& entry : entries_) {
        if (entry.device.get() == device) return &entry;
    }
    return nullptr;
}

void MatchingManager::post(Event event, HIDDeviceRef device) {
    auto loop = runLoop();
    if (!loop) return;
    std::weak_ptr<MatchingManager*> alive = self_;
    loop->post([alive, session = session_, event, device = std::move(device)] {
        auto self = alive.lock();
        if (!self) return;
        MatchingManager& manager = **self;
        // After open, close, open, a task from the first open carries session 1 while the manager
        // is at 2, so it does nothing.
        if (manager.open_ && manager.session_ == session) manager.deliver(event, device);
    });
}

void MatchingManager::deliver(Event event, const HIDDeviceRef& device) {
    DeviceCallback callback;
    if (event == Event::Matched) {
        Entry* entry = find(device.get());
        if (!entry || entry->reported) return;
        // A device that leaves and returns before the loop turns has two Matched tasks pending;
        // the first sets this flag and the second stops at it.
        entry->reported = true;
        callback = matchingCallback_;
    } else {
        callback = removalCallback_;
    }
    // Calling a local copy lets the callback register another one, or destroy the manager, while
    // it runs.
    if (callback) callback(kIOReturnSuccess, this, device);
}

}  // namespace mivu::platform::hid
