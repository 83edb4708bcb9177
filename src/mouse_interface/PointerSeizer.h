#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "output/PXMScreen.h"
#include "platform/HID.h"

namespace mivu {

class AbsolutePointer;
class NativeEventFilter;

// Finds the mouse interface that a connected touchscreen offers beside its digitizer interface (the
// two share a LocationID), holds it exclusively and hands its reports to one AbsolutePointer per
// seized interface. Switched on and off with setActive(); the translators read the settings below
// from it whenever they need them. Main thread only. Held by a shared_ptr, since the translators
// refer to it weakly.
class PointerSeizer : public std::enable_shared_from_this<PointerSeizer> {
  public:
    PointerSeizer() = default;
    ~PointerSeizer() = default;
    PointerSeizer(const PointerSeizer&) = delete;
    PointerSeizer& operator=(const PointerSeizer&) = delete;

    // Starts or stops the seizer; a call with the current state does nothing.
    void setActive(bool active);

    // The display the touchscreen at a location is mapped to (nullptr: none).
    std::function<std::shared_ptr<PXMScreen>(int64_t location)> screenForLocation;
    // The rotation in degrees configured for the touchscreen at a location beyond the display's.
    std::function<double(int64_t location)> extraRotationForLocation;
    // Read by the translators at every report; switch it with setTranslationEnabled(), which
    // also ends the gestures in progress.
    bool isTranslationEnabled = true;
    void setTranslationEnabled(bool enabled);
    bool isScrollEnabled = true;
    double holdDuration = 0.3;  // seconds
    bool isCursorReturnEnabled = true;
    bool isActive = false;

    // The filter that drops native events of the seized interfaces. Setting it installs the
    // real-mouse callback that shows a cursor hidden by a translator.
    void setEventFilter(const std::shared_ptr<NativeEventFilter>& filter);
    std::weak_ptr<NativeEventFilter> eventFilter() const { return eventFilter_; }
    // Whether another mouse's movement reaches the translators: a filter with a running tap.
    bool watchesRealMouse() const;
    // Told by a translator whose touch began or ceased to claim the cursor.
    void cursorClaimChanged();

  private:
    using DeviceHandler = void (PointerSeizer::*)(const platform::HIDDeviceRef& device);

    void start();
    void stop();
    void rescan();
    std::unique_ptr<platform::HIDManager> openManager(std::vector<platform::HIDUsagePair> matching,
                                                      DeviceHandler matched, DeviceHandler removed);
    void digitizerMatched(const platform::HIDDeviceRef& device);
    void digitizerRemoved(const platform::HIDDeviceRef& device);
    void pointerMatched(const platform::HIDDeviceRef& device);
    void pointerRemoved(const platform::HIDDeviceRef& device);
    void seize(const platform::HIDDeviceRef& device, int64_t location);
    void realMouseMoved();
    // Whether the filter has something to do for us: hold back the native events of a seized
    // interface (where its tap can), or tell a translator whose touch claims the cursor (a hidden
    // cursor, a momentum, a cursor return pending) that another mouse moved.
    bool needsFilter() const;
    void updateFilterListening();

    std::weak_ptr<NativeEventFilter> eventFilter_;
    std::unique_ptr<platform::HIDManager> touchManager;
    std::unique_ptr<platform::HIDManager> pointerManager;
    std::set<int64_t> touchLocations;
    // The seized interfaces by the registry entry ID of their service.
    std::map<uint64_t, std::shared_ptr<AbsolutePointer>> pointers;
};

}  // namespace mivu
