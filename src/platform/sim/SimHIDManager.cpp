#include "platform/sim/SimHIDManager.h"

#include <algorithm>

namespace mivu::platform::sim {

SimHIDManager::SimHIDManager(std::shared_ptr<SimHIDFacility::State> bus)
    : bus_(std::move(bus)), self_(std::make_shared<SimHIDManager*>(this)) {
    bus_->managers.push_back(this);
}

SimHIDManager::~SimHIDManager() {
    close();
    std::erase(bus_->managers, this);
}

void SimHIDManager::setDeviceMatching(std::vector<HIDUsagePair> criteria) {
    criteria_ = std::move(criteria);
}

void SimHIDManager::registerDeviceMatchingCallback(DeviceCallback callback) {
    matchingCallback_ = std::move(callback);
}

void SimHIDManager::registerDeviceRemovalCallback(DeviceCallback callback) {
    removalCallback_ = std::move(callback);
}

IOReturn SimHIDManager::open(uint32_t options) {
    if (open_) return kIOReturnSuccess;
    open_ = true;
    options_ = options;
    ++session_;
    // A copy: opening a device never changes the bus, but keep the loop independent of it.
    auto plugged = bus_->plugged;
    for (const auto& device : plugged) {
        if (matches(*device)) add(device);
    }
    return kIOReturnSuccess;
}

IOReturn SimHIDManager::close() {
    if (!open_) return kIOReturnNotOpen;
    open_ = false;
    for (const auto& entry : entries_) {
        if (entry.openedByUs && entry.device->isPluggedIn()) entry.device->close();
    }
    entries_.clear();
    return kIOReturnSuccess;
}

std::vector<HIDDeviceRef> SimHIDManager::copyDevices() const {
    std::vector<HIDDeviceRef> devices;
    for (const auto& entry : entries_) devices.push_back(entry.device);
    return devices;
}

void SimHIDManager::devicePlugged(const std::shared_ptr<SimHIDDevice>& device) {
    if (open_ && matches(*device) && !find(device.get())) add(device);
}

void SimHIDManager::deviceUnplugged(const std::shared_ptr<SimHIDDevice>& device) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& entry) { return entry.device == device; });
    if (it == entries_.end()) return;
    bool reported = it->reported;
    entries_.erase(it);
    if (reported) post(Event::Removed, device);
}

bool SimHIDManager::matches(const SimHIDDevice& device) const {
    if (criteria_.empty()) return true;
    auto pairs = device.usagePairs();
    return std::any_of(pairs.begin(), pairs.end(), [&](const HIDUsagePair& pair) {
        return std::find(criteria_.begin(), criteria_.end(), pair) != criteria_.end();
    });
}

void SimHIDManager::add(const std::shared_ptr<SimHIDDevice>& device) {
    bool opened = device->open(options_) == kIOReturnSuccess;
    entries_.push_back({device, opened, false});
    post(Event::Matched, device);
}

SimHIDManager::Entry* SimHIDManager::find(const SimHIDDevice* device) {
    for (auto& entry : entries_) {
        if (entry.device.get() == device) return &entry;
    }
    return nullptr;
}

void SimHIDManager::post(Event event, std::shared_ptr<SimHIDDevice> device) {
    std::weak_ptr<SimHIDManager*> alive = self_;
    bus_->runLoop->post([alive, session = session_, event, device = std::move(device)] {
        auto self = alive.lock();
        if (!self) return;
        SimHIDManager& manager = **self;
        if (manager.open_ && manager.session_ == session) manager.deliver(event, device);
    });
}

void SimHIDManager::deliver(Event event, const std::shared_ptr<SimHIDDevice>& device) {
    DeviceCallback callback;
    if (event == Event::Matched) {
        Entry* entry = find(device.get());
        if (!entry || entry->reported) return;
        entry->reported = true;
        callback = matchingCallback_;
    } else {
        callback = removalCallback_;
    }
    HIDDeviceRef ref = device;
    if (callback) callback(kIOReturnSuccess, this, ref);
}

}  // namespace mivu::platform::sim
