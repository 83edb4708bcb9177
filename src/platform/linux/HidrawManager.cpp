#include "platform/linux/HidrawManager.h"

namespace mivu::platform::linux {

HidrawManager::HidrawManager(std::shared_ptr<HidrawBus> bus) : bus_(std::move(bus)) {
    bus_->addManager(this);
}

HidrawManager::~HidrawManager() {
    close();
    bus_->removeManager(this);
}

std::vector<HIDDeviceRef> HidrawManager::presentDevices() const {
    auto present = bus_->presentDevices();
    return {present.begin(), present.end()};
}

std::shared_ptr<RunLoop> HidrawManager::runLoop() const {
    return bus_->busRunLoop();
}

bool HidrawManager::leavesOpen(IOReturn result) const {
    return result == kIOReturnSuccess || result == kIOReturnExclusiveAccess;
}

// The bus holds only hidraw devices.
IOReturn HidrawManager::openDevice(HIDDevice& device, uint32_t options) {
    return static_cast<HidrawDevice&>(device).openFor(this, options);
}

void HidrawManager::closeDevice(HIDDevice& device) {
    static_cast<HidrawDevice&>(device).closeFor(this);
}

}  // namespace mivu::platform::linux
