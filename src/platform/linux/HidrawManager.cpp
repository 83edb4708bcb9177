#include "platform/linux/HidrawManager.h"

#include <algorithm>

namespace mivu::platform::linux {

HidrawManager::HidrawManager(std::shared_ptr<HidrawBus> bus)
    : bus_(std::move(bus)), self_(std::make_shared<HidrawManager*>(this)) {
    bus_->addManager(this);
}

HidrawManager::~HidrawManager() {
    close();
    bus_->removeManager(this);
}

void HidrawManager::setDeviceMatching(std::vector<HIDUsagePair> criteria) {
    criteria_ = std::move(criteria);
}

void HidrawManager::registerDeviceMatchingCallback(DeviceCallback callback) {
    matchingCallback_ = std::move(callback);
}

void HidrawManager::registerDeviceRemovalCallback(DeviceCallback callback) {
    removalCallback_ = std::move(callback);
}

IOReturn HidrawManager::open(uint32_t options) {
    if (open_) return kIOReturnSuccess;
    open_ = true;
    options_ = options;
    ++session_;
    for (const auto& device : bus_->presentDevices()) {
        if (matches(*device)) add(device);
    }
    return kIOReturnSuccess;
}

IOReturn HidrawManager::close() {
    if (!open_) return kIOReturnNotOpen;
    open_ = false;
    for (const auto& entry : entries_) {
        if (entry.openedByUs && !entry.device->isGone()) entry.device->close();
    }
    entries_.clear();
    return kIOReturnSuccess;
}

std::vector<HIDDeviceRef> HidrawManager::copyDevices() const {
    std::vector<HIDDeviceRef> devices;
    for (const auto& entry : entries_) devices.push_back(entry.device);
    return devices;
}

void HidrawManager::deviceAppeared(const std::shared_ptr<HidrawDevice>& device) {
    if (open_ && matches(*device) && !find(device.get())) add(device);
}

void HidrawManager::deviceGone(const std::shared_ptr<HidrawDevice>& device) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& entry) { return entry.device == device; });
    if (it == entries_.end()) return;
    bool reported = it->reported;
    entries_.erase(it);
    if (reported) post(Event::Removed, device);
}

bool HidrawManager::matches(const HidrawDevice& device) const {
    if (criteria_.empty()) return true;
    auto pairs = device.usagePairs();
    return std::any_of(pairs.begin(), pairs.end(), [&](const HIDUsagePair& pair) {
        return std::find(criteria_.begin(), criteria_.end(), pair) != criteria_.end();
    });
}

void HidrawManager::add(const std::shared_ptr<HidrawDevice>& device) {
    // A seize that another program refuses still opens the device (it works unseized).
    IOReturn result = device->open(options_);
    bool opened = result == kIOReturnSuccess || result == kIOReturnExclusiveAccess;
    entries_.push_back({device, opened, false});
    post(Event::Matched, device);
}

HidrawManager::Entry* HidrawManager::find(const HidrawDevice* device) {
    for (auto& entry : entries_) {
        if (entry.device.get() == device) return &entry;
    }
    return nullptr;
}

void HidrawManager::post(Event event, std::shared_ptr<HidrawDevice> device) {
    auto loop = bus_->busRunLoop();
    if (!loop) return;
    std::weak_ptr<HidrawManager*> alive = self_;
    loop->post([alive, session = session_, event, device = std::move(device)] {
        auto self = alive.lock();
        if (!self) return;
        HidrawManager& manager = **self;
        if (manager.open_ && manager.session_ == session) manager.deliver(event, device);
    });
}

void HidrawManager::deliver(Event event, const std::shared_ptr<HidrawDevice>& device) {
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

}  // namespace mivu::platform::linux
