#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingEngine.h"
#include "TouchReportBuilder.h"
#include "input/HIDTouchscreenManager.h"
#include "platform/Services.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimRunLoop.h"
#include "support/TestData.h"

namespace mivu::test {

// The input module on the simulated platform, with the recording engine behind it. The module's
// state is process-wide; every test starts and ends with it closed and empty.
class InputTest : public ::testing::Test {
  protected:
    using SimDevice = std::shared_ptr<platform::sim::SimHIDDevice>;

    static constexpr uint32_t kLocation = 0x01100000;
    // Virtual time between two reports of a touchscreen running at about 100 Hz.
    static constexpr double kReportInterval = 0.01;

    void SetUp() override {
        runLoop = std::make_shared<platform::sim::SimRunLoop>();
        hid = std::make_shared<platform::sim::SimHIDFacility>(runLoop);
        platform::Services services;
        services.runLoop = runLoop;
        services.hid = hid;
        platform::install(services);
        recordedEngineCalls().clear();
    }

    void TearDown() override {
        CloseHIDManager();
        gSeizeTouchDevices = false;
        gTouchManager = nullptr;
        recordedEngineCalls().clear();
        platform::uninstall();
    }

    // A stand-in for the engine object: the module only passes the pointer on.
    static PXMTouchInputManager* engine() {
        static int standIn;
        return reinterpret_cast<PXMTouchInputManager*>(&standIn);
    }

    SimDevice makeDevice(const std::string& descriptorFile, std::optional<uint32_t> locationID) {
        platform::sim::SimDeviceProperties properties;
        properties.locationID = locationID;
        auto created = platform::sim::SimHIDDevice::create(realDescriptor(descriptorFile),
                                                           properties, runLoop);
        EXPECT_TRUE(created.ok()) << descriptorFile << ": " << created.error();
        return created ? *created : nullptr;
    }

    SimDevice plug(const std::string& descriptorFile, std::optional<uint32_t> locationID) {
        auto device = makeDevice(descriptorFile, locationID);
        if (device) hid->plug(device);
        return device;
    }

    // Opens the module and lets the platform report what is plugged in.
    void open() {
        OpenHIDManager(engine());
        settle();
    }

    void settle() { runLoop->advance(kReportInterval); }

    // Delivers one report and lets the virtual time of one report interval pass.
    void send(const SimDevice& device, const std::vector<uint8_t>& report) {
        EXPECT_TRUE(device->sendReport(report));
        settle();
    }

    // The first report of an interface teaches its layout and stores its values but hands
    // nothing on; tests about decoding start after it.
    void prime(const SimDevice& device, const TouchReportBuilder& reports) {
        send(device, reports.build({}, 0));
        recordedEngineCalls().clear();
    }

    std::vector<std::string> calls() const { return describeRecordedCalls(); }

    std::shared_ptr<platform::sim::SimRunLoop> runLoop;
    std::shared_ptr<platform::sim::SimHIDFacility> hid;
};

}  // namespace mivu::test
