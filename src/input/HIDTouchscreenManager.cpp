#include "input/HIDTouchscreenManager.h"

#include <cstdio>
#include <utility>

#include "input/TouchInputManagerEntryPoints.h"
#include "input/TouchReportDecoding.h"
#include "log/LogFile.h"
#include "platform/Services.h"

namespace mivu {

using platform::HIDDevice;
using platform::HIDDeviceRef;
using platform::HIDElement;
using platform::HIDElementType;
using platform::IOReturn;

std::array<DeviceState, kMaxTouchscreens> gDevices;
int32_t gDeviceCount = 0;
PXMTouchInputManager* gTouchManager = nullptr;
bool gSeizeTouchDevices = false;
std::unique_ptr<platform::HIDManager> gHidManager;
std::shared_ptr<platform::RunLoop> gRunLoopRef;

namespace {

constexpr int64_t kMultiInputDeviceMode = 2;
constexpr int64_t kDeviceIdentifierValue = 0;

const char* const kMatchingCallbackName =
    "void Handle_DeviceMatchingCallback(void *, IOReturn, void *, IOHIDDeviceRef)";
const char* const kRemovalCallbackName =
    "void Handle_RemovalCallback(void *, IOReturn, void *, IOHIDDeviceRef)";

void PrintCallback(const char* name, void* context, IOReturn result, void* sender,
                   const HIDDeviceRef& device) {
    std::printf("%s(context: %p, result: %d, sender: %p, device: %p).\n", name, context,
                static_cast<int>(result), sender, static_cast<void*>(device.get()));
}

bool IsDevice(const DeviceState& state, const void* device) {
    return state.inUse && device && state.deviceKey == device && !state.device.expired();
}

int32_t SlotIndexOfDevice(const void* device) {
    for (int32_t index = 0; index < gDeviceCount; ++index) {
        if (IsDevice(gDevices[index], device)) return index;
    }
    return -1;
}

DeviceState* FindDeviceState(const void* device) {
    int32_t index = SlotIndexOfDevice(device);
    return index < 0 ? nullptr : &gDevices[index];
}

DeviceState* FindDeviceStateForLocation(uint32_t locationID) {
    for (int32_t index = 0; index < gDeviceCount; ++index) {
        if (gDevices[index].inUse && gDevices[index].locationID == locationID) {
            return &gDevices[index];
        }
    }
    return nullptr;
}

void StopListening(DeviceState& state) {
    if (auto device = state.device.lock()) device->registerInputReportValuesCallback({});
}

void ReleaseSlot(int32_t index) {
    DeviceState& released = gDevices[index];
    StopListening(released);
    released = DeviceState{};
    --gDeviceCount;
    if (index != gDeviceCount) {
        gDevices[index] = std::move(gDevices[gDeviceCount]);
        gDevices[gDeviceCount] = DeviceState{};
    }
}

uint32_t LocationIDOf(const HIDDevice& device) {
    // The property is a signed 32-bit number; its bits are the location.
    auto location = device.intProperty(platform::kIOHIDLocationIDKey);
    return location ? static_cast<uint32_t>(static_cast<int32_t>(*location)) : 0;
}

int64_t CountContactCollections(const HIDDevice& device) {
    auto elements = device.copyMatchingElements();
    if (!elements) return 0;
    int64_t count = 0;
    for (const HIDElement* element : *elements) {
        if (element && IsContactCollection(*element)) ++count;
    }
    return count;
}

bool IsModeFeature(const HIDElement& element) {
    return element.type == HIDElementType::Feature && element.usagePage == kUsagePageDigitizers &&
           (element.usage == kUsageDeviceMode || element.usage == kUsageDeviceIdentifier);
}

// Touchscreens start as single-touch mice; Device Mode 2 turns on multi-touch reports.
void SwitchToMultiTouchMode(HIDDevice& device) {
    auto elements = device.copyMatchingElements();
    if (!elements) {
        std::puts("MIVU input mode: geen elementen");
        std::fflush(stdout);
        return;
    }
    bool found = false;
    for (const HIDElement* element : *elements) {
        if (!element || !IsModeFeature(*element)) continue;
        found = true;
        int64_t value =
            element->usage == kUsageDeviceMode ? kMultiInputDeviceMode : kDeviceIdentifierValue;
        IOReturn result = device.setValue(*element, value);
        std::printf("MIVU input mode: usage 0x%02x -> %ld (report %u): 0x%08x\n",
                    static_cast<unsigned>(element->usage), static_cast<long>(value),
                    static_cast<unsigned>(element->reportID), static_cast<unsigned>(result));
    }
    if (!found) std::puts("MIVU input mode: geen Input Mode-feature gevonden");
    std::fflush(stdout);
}

void ListenForInputReports(HIDDevice& device) {
    void* context = &device;
    device.registerInputReportValuesCallback(
        [context](IOReturn result, const platform::HIDInputReportValues& report) {
            Handle_InputReportValuesCallback(context, result, context, report);
        });
}

// Whether the element has delivered a value before; marks it as having done so.
bool ReportedBefore(DeviceState& state, const HIDElement& element) {
    if (element.cookie >= state.reportedElements.size()) {
        state.reportedElements.resize(element.cookie + 1, 0);
    }
    return std::exchange(state.reportedElements[element.cookie], 1) != 0;
}

void ReplacePrimaryInterface(DeviceState& old, const HIDDeviceRef& device, uint32_t locationID,
                             int64_t count) {
    std::printf("Switching primary interface for 0x%08x: %ld -> %ld contact collections\n",
                locationID, static_cast<long>(old.contactCollectionCount),
                static_cast<long>(count));
    int32_t index = static_cast<int32_t>(&old - gDevices.data());
    ReleaseSlot(index);
    RegisterTouchDevice(device, locationID, count);
}

}  // namespace

void OpenHIDManager(PXMTouchInputManager* touchManager) {
    gTouchManager = touchManager;
    gHidManager = platform::services().hid->createManager();
    if (!gHidManager) {
        // Nothing to schedule or open without a manager.
        std::printf("OH CRAP THIS IS NOT AN HID MANAGER");
        return;
    }
    gHidManager->setDeviceMatching({{kUsagePageDigitizers, kUsageTouchScreen}});
    gHidManager->registerDeviceMatchingCallback(
        [](IOReturn result, platform::HIDManager* sender, const HIDDeviceRef& device) {
            Handle_DeviceMatchingCallback(nullptr, result, sender, device);
        });
    gHidManager->registerDeviceRemovalCallback(
        [](IOReturn result, platform::HIDManager* sender, const HIDDeviceRef& device) {
            Handle_RemovalCallback(nullptr, result, sender, device);
        });
    // The platform's manager and devices deliver on this loop by themselves.
    gRunLoopRef = platform::services().runLoop;
    gHidManager->open(gSeizeTouchDevices ? platform::kIOHIDOptionsTypeSeizeDevice
                                         : platform::kIOHIDOptionsTypeNone);
}

void CloseHIDManager() {
    while (gDeviceCount > 0) {
        uint32_t locationID = gDevices[0].locationID;
        ReleaseSlot(0);
        TouchInputManagerDidDisconnectTouchscreen(gTouchManager, locationID);
    }
    if (gHidManager) {
        gHidManager->close();
        gHidManager.reset();
    }
    gRunLoopRef.reset();
}

void SetTouchDevicesSeized(bool seized) {
    if (seized == gSeizeTouchDevices) return;
    gSeizeTouchDevices = seized;
    if (!gHidManager) return;
    CloseHIDManager();
    OpenHIDManager(gTouchManager);
}

DeviceState* AllocateDeviceState(const HIDDeviceRef& device, uint32_t locationID) {
    if (gDeviceCount >= kMaxTouchscreens) {
        std::fprintf(stderr, "Maximum number of touchscreens (%d) reached.\n", kMaxTouchscreens);
        return nullptr;
    }
    DeviceState& state = gDevices[gDeviceCount];
    state = DeviceState{};
    state.device = device;
    state.deviceKey = device.get();
    state.locationID = locationID;
    state.inUse = true;
    ++gDeviceCount;
    return &state;
}

void DeallocateDeviceState(const HIDDevice* device) {
    int32_t index = SlotIndexOfDevice(device);
    if (index >= 0) ReleaseSlot(index);
}

DeviceState* RegisterTouchDevice(const HIDDeviceRef& device, uint32_t locationID,
                                 int64_t contactCollectionCount) {
    if (!device) return nullptr;
    DeviceState* state = AllocateDeviceState(device, locationID);
    if (!state) return nullptr;
    state->contactCollectionCount = contactCollectionCount;
    ListenForInputReports(*device);
    SwitchToMultiTouchMode(*device);
    return state;
}

void Handle_DeviceMatchingCallback(void* context, IOReturn result, void* sender,
                                   const HIDDeviceRef& device) {
    // A touchscreen that connects prints its layout to standard output, which the log does not
    // see: a cable that reconnects every few seconds would otherwise grow it without end.
    keepLogWithinLimit();
    PrintCallback(kMatchingCallbackName, context, result, sender, device);
    if (!device) return;
    uint32_t locationID = LocationIDOf(*device);
    std::printf("Touchscreen connected with locationID: 0x%08x\n", locationID);
    int64_t count = CountContactCollections(*device);

    if (DeviceState* registered = FindDeviceStateForLocation(locationID)) {
        if (count > registered->contactCollectionCount) {
            ReplacePrimaryInterface(*registered, device, locationID, count);
        } else {
            std::printf(
                "Ignoring secondary interface for 0x%08x (%ld <= %ld contact collections)\n",
                locationID, static_cast<long>(count),
                static_cast<long>(registered->contactCollectionCount));
        }
        return;
    }
    if (RegisterTouchDevice(device, locationID, count)) {
        TouchInputManagerDidConnectTouchscreen(gTouchManager, locationID);
    }
}

void Handle_RemovalCallback(void* context, IOReturn result, void* sender,
                            const HIDDeviceRef& device) {
    keepLogWithinLimit();
    PrintCallback(kRemovalCallbackName, context, result, sender, device);
    int32_t index = SlotIndexOfDevice(device.get());
    if (index < 0) return;
    uint32_t locationID = gDevices[index].locationID;
    std::printf("Touchscreen disconnected with locationID: 0x%08x\n", locationID);
    ReleaseSlot(index);
    TouchInputManagerDidDisconnectTouchscreen(gTouchManager, locationID);
}

void Handle_InputReportValuesCallback(void* context, IOReturn, void*,
                                      const platform::HIDInputReportValues& report) {
    DeviceState* state = FindDeviceState(context);
    if (!state) return;
    // Each report is dispatched on its own, also when several arrive in one burst: merged, a
    // frame split over reports would lose the contacts of all but the last.
    bool dispatch = false;
    for (const platform::HIDValue& value : report.values) {
        if (!value.element) continue;
        if (!state->elementsIdentified) {
            // Values of the interface's other collections (a mouse, a pen) wait until the layout
            // is known; read from them, it would hold no contact collections.
            if (!BelongsToTouchReport(*value.element)) continue;
            IdentifyElements(*state, *value.element, true);
            state->elementsIdentified = true;
        }
        if (ReportedBefore(*state, *value.element)) dispatch = true;
        StoreInputValue(*state, value);
    }
    if (dispatch) DispatchTouches(*state);
}

}  // namespace mivu
