#include "model/Tapora.h"

#include "platform/Services.h"

namespace mivu {

Tapora::Tapora() : touchManager(std::make_shared<PXMTouchInputManager>()) {
    loadDigitizerConfigs();
    screenParametersDidChange();
    touchManager->delegate = std::shared_ptr<PXMTouchDelegate>(delegateLifetime_, this);
    screenParametersObservation_ = platform::services().displays->observeScreenParameters(
        [this] { screenParametersDidChange(); });
    initPreferences();
    checkAccessibilityAccessGranted();
}

Tapora::~Tapora() {
    screenParametersObservation_.cancel();
    delegateLifetime_.reset();
}

}  // namespace mivu
