#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/ElementValueTable.h"
#include "platform/HID.h"
#include "platform/RunLoop.h"

namespace mivu {

class PXMTouchInputManager;

// The registration table is fixed in size; the limit is part of the message printed when it is
// reached.
inline constexpr int32_t kMaxTouchscreens = 4;

// A field of a contact collection that decoding reads, with what it tells.
struct ContactField {
    enum class Role : uint8_t { TipSwitch, Confidence, Identifier, X, Y };
    const platform::HIDElement* element = nullptr;
    Role role = Role::TipSwitch;
};

// One registered touchscreen interface.
struct DeviceState {
    // Held weakly: the HID manager owns its devices, and a slot must never keep a removed interface
    // alive. Callbacks find their slot by the device's identity.
    std::weak_ptr<platform::HIDDevice> device;
    // The same device as a bare address, for the lookup every input value makes.
    const platform::HIDDevice* deviceKey = nullptr;
    uint32_t locationID = 0;
    int64_t contactCollectionCount = 0;
    bool inUse = false;
    // By cookie: whether the element has delivered a value before. An element's first value is
    // stored without a dispatch, so the first report of an interface teaches its layout and
    // hands nothing on.
    std::vector<uint8_t> reportedElements;
    bool elementsIdentified = false;
    // Element pointers stay valid while the device lives, which outlasts the slot.
    std::vector<const platform::HIDElement*> contactCollections;
    // The fields each of those collections is decoded from, found once with the layout rather
    // than for every contact of every report.
    std::vector<std::vector<ContactField>> contactFields;
    ElementValueTable values;
    int64_t expectedContactCount = 1;
    int64_t dispatchedContactCount = 0;
};

extern std::array<DeviceState, kMaxTouchscreens> gDevices;
extern int32_t gDeviceCount;
extern PXMTouchInputManager* gTouchManager;
extern bool gSeizeTouchDevices;
extern std::unique_ptr<platform::HIDManager> gHidManager;
extern std::shared_ptr<platform::RunLoop> gRunLoopRef;

void OpenHIDManager(PXMTouchInputManager* touchManager);
void CloseHIDManager();
void SetTouchDevicesSeized(bool seized);

DeviceState* AllocateDeviceState(const platform::HIDDeviceRef& device, uint32_t locationID);
void DeallocateDeviceState(const platform::HIDDevice* device);
DeviceState* RegisterTouchDevice(const platform::HIDDeviceRef& device, uint32_t locationID,
                                 int64_t contactCollectionCount);

// Platform callbacks, in the shape the HID layer hands them over: `sender` is the HID manager or
// the device that reports; `context` is null for the manager's callbacks and the device for the
// per-device one.
void Handle_DeviceMatchingCallback(void* context, platform::IOReturn result, void* sender,
                                   const platform::HIDDeviceRef& device);
void Handle_RemovalCallback(void* context, platform::IOReturn result, void* sender,
                            const platform::HIDDeviceRef& device);
// One input report's values: stores them and dispatches once for the report.
void Handle_InputReportValuesCallback(void* context, platform::IOReturn result, void* sender,
                                      const platform::HIDInputReportValues& report);

}  // namespace mivu
