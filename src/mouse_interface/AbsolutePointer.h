#pragma once

#include <cstdint>
#include <memory>

#include "platform/HID.h"

namespace mivu {

class PointerSeizer;

// Translates one seized touchscreen mouse interface (absolute X and Y, one button) into pointer
// input on the display the touchscreen is mapped to: taps with double and triple clicks, drags,
// one-finger scrolling with momentum, hold for the right click; hides the cursor during touch and
// returns it afterwards. Every event it posts carries mivuEventMarker. Reads its settings and the
// mapping from its owner whenever it needs them. Main thread only; held by a shared_ptr, since its
// timers and the delayed cursor return refer to it weakly.
class AbsolutePointer : public std::enable_shared_from_this<AbsolutePointer> {
  public:
    // Finds the X, Y and button elements and logs them.
    AbsolutePointer(platform::HIDDeviceRef device, int64_t locationID,
                    std::weak_ptr<PointerSeizer> owner);
    ~AbsolutePointer();
    AbsolutePointer(const AbsolutePointer&) = delete;
    AbsolutePointer& operator=(const AbsolutePointer&) = delete;

    // Starts handling the device's input reports.
    void start();
    // Ends any gesture (momentum, hidden cursor, held drag button) and closes the device.
    void stop();
    // The device has been unplugged: ends any gesture as stop() does, without touching the device.
    void abandon();
    // Shows the cursor if this translator hid it.
    void showCursor();
    bool isCursorHidden() const;

    const platform::HIDDeviceRef device;
    const int64_t locationID;
    const std::weak_ptr<PointerSeizer> owner;
};

}  // namespace mivu
