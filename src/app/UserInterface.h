#pragma once

#include <memory>
#include <optional>

#include "model/Digitizer.h"
#include "model/Tapora.h"
#include "output/PXMScreen.h"

namespace mivu {

// The windows the application delegate opens: the settings window and the debug overlay. The
// application supplies them where it has a user interface; without one the delegate opens none.
class UserInterface {
  public:
    virtual ~UserInterface() = default;
    // Builds the settings window on first use, then shows it and brings it to the front.
    virtual void showSettingsWindow(Tapora& model) = 0;
    // Shows the touches of one touchscreen (all when absent) over one display (the first when
    // absent).
    virtual void showDebugOverlay(Tapora& model, std::shared_ptr<PXMScreen> screen,
                                  std::optional<LocationID> digitizer) = 0;
};

}  // namespace mivu
