#include "platform/sim/SimHIDManager.h"

namespace mivu::platform::sim {

SimHIDManager::SimHIDManager(std::shared_ptr<SimHIDFacility::State> bus) : bus_(std::move(bus)) {
    bus_->managers.push_back(this);
}

SimHIDManager::~SimHIDManager() {
    close();
    std::erase(bus_->managers, this);
}

std::vector<HIDDeviceRef> SimHIDManager::presentDevices() const {
    return {bus_->plugged.begin(), bus_->plugged.end()};
}

std::shared_ptr<RunLoop> SimHIDManager::runLoop() const {
    return bus_->runLoop;
}

// The bus holds only simulated devices.
IOReturn SimHIDManager::openDevice(HIDDevice& device, uint32_t options) {
    return static_cast<SimHIDDevice&>(device).openFor(this, options);
}

void SimHIDManager::closeDevice(HIDDevice& device) {
    static_cast<SimHIDDevice&>(device).closeFor(this);
}

}  // namespace mivu::platform::sim
