#include "AppFixture.h"

#include "support/TestData.h"

namespace mivu::test {

std::vector<std::string> AppTest::logMessages() const {
    return home.logMessages();
}

std::shared_ptr<platform::sim::SimHIDDevice> AppTest::plugTouchscreen() {
    platform::sim::SimDeviceProperties properties;
    properties.locationID = kLocation;
    properties.vendorID = 0x0596;
    properties.productID = 0x0500;
    properties.product = "3M MicroTouch";
    auto device = sim.hid->plugNew(realDescriptor("3m_0596_0500.rdesc.txt"), properties);
    EXPECT_TRUE(device.ok());
    sim.runLoop->runPending();
    return device ? *device : nullptr;
}

}  // namespace mivu::test
