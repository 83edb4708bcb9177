#include "AppFixture.h"

#include <sstream>

#include "support/TestData.h"

namespace mivu::test {

std::vector<std::string> AppTest::logMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(fileText(home.logPath()));
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return messages;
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
