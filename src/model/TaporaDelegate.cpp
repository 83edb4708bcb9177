#include <algorithm>

#include "model/Tapora.h"
#include "platform/Services.h"

namespace mivu {

void Tapora::touchesDidChange() {
    touches = touchManager->touchSet;
}

void Tapora::touchscreenDidConnectWithLocationID(uint32_t locationID) {
    auto digitizers = connectedDigitizers.get();
    digitizers.emplace_back(locationID);
    connectedDigitizers = std::move(digitizers);
    if (!digitizerConfigs.get().contains(locationID)) {
        auto stored = persistedConfigs.find(locationID);
        setDigitizerConfig(locationID,
                           stored == persistedConfigs.end() ? DigitizerConfig{} : stored->second);
    }
    updateConnectionState();
}

void Tapora::touchscreenDidDisconnectWithLocationID(uint32_t locationID) {
    auto digitizers = connectedDigitizers.get();
    auto first = std::find_if(
        digitizers.begin(), digitizers.end(),
        [&](const Digitizer& digitizer) { return digitizer.locationID == locationID; });
    if (first != digitizers.end()) {
        digitizers.erase(first);
        connectedDigitizers = std::move(digitizers);
    }
    if (digitizerConfigs.get().contains(locationID)) {
        auto configs = digitizerConfigs.get();
        configs.erase(locationID);
        digitizerConfigs = std::move(configs);
    }
    updateConnectionState();
}

std::shared_ptr<PXMScreen> Tapora::touchscreenForLocationID(uint32_t locationID) {
    return resolvedMapping(locationID).screen;
}

double Tapora::digitizerRotationForLocationID(uint32_t locationID) {
    const auto& configs = digitizerConfigs.get();
    auto entry = configs.find(locationID);
    return entry == configs.end() ? 0.0 : entry->second.additionalRotation;
}

// The settings are read at each call, so a change applies from the next gesture on.
PXMCursorAction Tapora::actionForGesture(PXMGesture gesture) {
    switch (gesture) {
        case PXMGestureTouchDown:
            return isClickWindowToFrontEnabled.get() ? PXMCursorActionMoveAndBringToFront
                                                     : PXMCursorActionMove;
        case PXMGestureTap:
        case PXMGestureReserved8:
            return PXMCursorActionClick;
        case PXMGestureFingerDrag:
            if (isClickOnLiftEnabled.get()) return PXMCursorActionMoveAndClickOnLift;
            return isScrollingWithOneFingerEnabled.get() ? PXMCursorActionScroll
                                                         : PXMCursorActionMove;
        case PXMGestureHoldAndDrag:
            return PXMCursorActionDrag;
        case PXMGestureSecondaryTap:
            return isSecondaryClickEnabled.get() ? PXMCursorActionSecondaryClick
                                                 : PXMCursorActionNone;
        case PXMGestureReserved128:
            return isScrollingWithOneFingerEnabled.get() ? PXMCursorActionDrag
                                                         : PXMCursorActionScroll;
        case PXMGesturePinch:
            return isMagnificationEnabled.get() ? PXMCursorActionMagnify : PXMCursorActionNone;
        default:
            return PXMCursorActionNone;
    }
}

void Tapora::updateConnectionState() {
    ConnectionState state = ConnectionState::disconnected;
    const auto& digitizers = connectedDigitizers.get();
    if (!digitizers.empty()) {
        bool anyMapped = std::any_of(digitizers.begin(), digitizers.end(), [&](const Digitizer& d) {
            return resolvedMapping(d.locationID).screen != nullptr;
        });
        state = anyMapped ? ConnectionState::connectedPreferred : ConnectionState::uncertain;
    }
    connectionState = state;
}

void Tapora::checkAccessibilityAccessGranted() {
    isAccessibilityAccessGranted = platform::services().accessibility->isProcessTrusted(true);
}

}  // namespace mivu
