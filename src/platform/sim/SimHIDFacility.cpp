#include "platform/sim/SimHID.h"

#include <algorithm>

#include "platform/sim/SimHIDFacilityState.h"
#include "platform/sim/SimHIDManager.h"

namespace mivu::platform::sim {

SimHIDFacility::SimHIDFacility(std::shared_ptr<RunLoop> runLoop)
    : state_(std::make_shared<State>()) {
    state_->runLoop = std::move(runLoop);
}

SimHIDFacility::~SimHIDFacility() = default;

std::unique_ptr<HIDManager> SimHIDFacility::createManager() {
    return std::make_unique<SimHIDManager>(state_);
}

HIDAccess SimHIDFacility::checkAccess() const {
    return state_->access;
}

bool SimHIDFacility::requestAccess() {
    ++state_->accessRequests;
    if (state_->grantOnRequest) state_->access = HIDAccess::Granted;
    return state_->access == HIDAccess::Granted;
}

void SimHIDFacility::plug(const std::shared_ptr<SimHIDDevice>& device) {
    auto& plugged = state_->plugged;
    if (!device || std::find(plugged.begin(), plugged.end(), device) != plugged.end()) return;
    device->attach();
    plugged.push_back(device);
    auto managers = state_->managers;
    for (SimHIDManager* manager : managers) manager->deviceAppeared(device);
}

void SimHIDFacility::unplug(const std::shared_ptr<SimHIDDevice>& device) {
    auto& plugged = state_->plugged;
    auto it = std::find(plugged.begin(), plugged.end(), device);
    if (it == plugged.end()) return;
    plugged.erase(it);
    device->detach();
    auto managers = state_->managers;
    for (SimHIDManager* manager : managers) manager->deviceGone(device);
}

std::vector<std::shared_ptr<SimHIDDevice>> SimHIDFacility::pluggedDevices() const {
    return state_->plugged;
}

void SimHIDFacility::setAccess(HIDAccess access) {
    state_->access = access;
}

void SimHIDFacility::setGrantOnRequest(bool grant) {
    state_->grantOnRequest = grant;
}

int SimHIDFacility::accessRequests() const {
    return state_->accessRequests;
}

hid::Result<std::shared_ptr<SimHIDDevice>> SimHIDFacility::plugNew(
    std::span<const uint8_t> descriptor, SimDeviceProperties properties) {
    auto created = SimHIDDevice::create(descriptor, std::move(properties), state_->runLoop);
    if (created) plug(*created);
    return created;
}

}  // namespace mivu::platform::sim
