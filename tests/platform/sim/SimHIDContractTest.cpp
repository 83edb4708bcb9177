// The HID facility's contract on the simulated bus.

#include "platform/HIDContractTests.h"
#include "platform/sim/SimHID.h"
#include "platform/sim/SimRunLoop.h"

namespace mivu::platform::sim {
namespace {

// Gives the typed contract suite the operations it calls by name, carried out on a simulated
// facility with a virtual run loop.
struct SimHarness {
    HIDFacility& facility() { return hid; }
    RunLoop& loop() { return *runLoop; }
    HIDDeviceRef plug(const std::vector<uint8_t>& descriptor) {
        SimDeviceProperties properties;
        properties.locationID = nextLocation;
        // Moves on so that devices do not share a location: the first gets 0x01100000, the second
        // 0x01200000.
        nextLocation += 0x00100000;
        auto device = hid.plugNew(descriptor, properties);
        // EXPECT and not ASSERT, since a fatal assertion cannot return from a function with a
        // result; a failed plug gives null instead.
        EXPECT_TRUE(device) << device.error();
        return device ? *device : nullptr;
    }
    void unplug(const HIDDeviceRef& device) {
        // The downcast is valid for devices that came from plug(); the same holds for send() and
        // featureReports().
        hid.unplug(std::static_pointer_cast<SimHIDDevice>(device));
    }
    void send(const HIDDeviceRef& device, const std::vector<uint8_t>& report) {
        static_cast<SimHIDDevice&>(*device).sendReport(report);
    }
    void settle() { runLoop->runPending(); }
    std::vector<std::vector<uint8_t>> featureReports(const HIDDeviceRef& device) {
        std::vector<std::vector<uint8_t>> reports;
        for (const auto& write : static_cast<SimHIDDevice&>(*device).writes()) {
            reports.push_back(write.report);
        }
        return reports;
    }

    std::shared_ptr<SimRunLoop> runLoop = std::make_shared<SimRunLoop>();
    // Built from runLoop, so it has to be declared after it.
    SimHIDFacility hid{runLoop};
    uint32_t nextLocation = 0x01100000;
};

}  // namespace
}  // namespace mivu::platform::sim

namespace mivu::platform::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, HIDContractTest, sim::SimHarness);
}  // namespace mivu::platform::contract
