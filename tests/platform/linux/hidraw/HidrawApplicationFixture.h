#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HidrawFixture.h"
#include "app/Application.h"
#include "input/HIDTouchscreenManager.h"
#include "log/MivuLog.h"
#include "output/PXMCursorUtilities.h"
#include "platform/linux/UsbRegistryFacility.h"

namespace mivu::platform::linux::test {

// The whole application on the testbed's hidraw backend, its log kept as messages. A test installs
// its other facilities (simulated or real) beside installHidrawServices() and launches the
// application itself; the tear-down stops it and leaves the touch input module as it found it.
class HidrawApplicationFixture : public HidrawFixture {
  protected:
    void SetUp() override {
        // Without the timestamp and the line's end.
        setMivuLogSink([this](const std::string& line) {
            auto text = line.substr(line.find(' ') + 1);
            if (text.ends_with('\n')) text.pop_back();
            messages.push_back(text);
        });
    }
    void TearDown() override {
        if (application) application->delegate().model->touchManager->stop();
        application.reset();
        CloseHIDManager();
        gSeizeTouchDevices = false;
        gTouchManager = nullptr;
        PXMCursorUtilities::resetSharedInstance();
        setMivuLogSink({});
    }

    // The poll run loop, the hidraw facility and the real USB registry of the testbed.
    void installHidrawServices() {
        services().runLoop = loop;
        services().hid = facility;
        services().usbRegistry = std::make_shared<UsbRegistryFacility>();
    }

    std::unique_ptr<Application> application;
    std::vector<std::string> messages;
};

}  // namespace mivu::platform::linux::test
