// The HID facility's contract on the hidraw backend, over a umockdev testbed.

#include <sys/ioctl.h>

#include <map>

#include "Umockdev.h"
#include "platform/HIDContractTests.h"
#include "platform/linux/HidrawFacility.h"
#include "platform/linux/PollRunLoop.h"

namespace mivu::platform::linux::test {
namespace {

class HidrawHarness {
  public:
    HidrawHarness() {
        HidrawFacility::Options options;
        options.openReportStream = [this](const std::string& devnode, int) {
            return streams.open(devnode);
        };
        hid = std::make_shared<HidrawFacility>(runLoop, options);
        bed.setPump([this] { settle(); });
    }

    HIDFacility& facility() { return *hid; }
    RunLoop& loop() { return *runLoop; }
    HIDDeviceRef plug(const std::vector<uint8_t>& descriptor) {
        auto usb =
            bed.addUsbDevice({1, std::to_string(nextPort++), 0x0596, 0x0500, 0x0100, "", "", ""},
                             {{descriptor, "", 1}});
        settle();
        for (const auto& device : hid->devices()) {
            if (device->node().devnode == usb.interfaces[0].hidraw) {
                usbDevices[device.get()] = usb.syspath;
                return device;
            }
        }
        ADD_FAILURE() << usb.interfaces[0].hidraw << " was not found";
        return nullptr;
    }
    void unplug(const HIDDeviceRef& device) {
        streams.hangUp(node(device));
        bed.remove(usbDevices.at(device.get()));
        settle();
    }
    void send(const HIDDeviceRef& device, const std::vector<uint8_t>& report) {
        const std::string devnode = node(device);
        if (!streams.send(devnode, report)) return;  // not open: nobody reads
        EXPECT_TRUE(runLoop->runUntil([&] { return streams.unread(devnode) == 0; }, 5.0));
    }
    void settle() { runLoop->runDueWork(); }
    std::vector<std::vector<uint8_t>> featureReports(const HIDDeviceRef& device) {
        std::vector<std::vector<uint8_t>> reports;
        for (const auto& call : bed.ioctls(node(device))) {
            if (_IOC_TYPE(call.request) == 'H' && _IOC_NR(call.request) == 0x06) {
                reports.push_back(call.data);
            }
        }
        return reports;
    }

  private:
    static std::string node(const HIDDeviceRef& device) {
        return static_cast<HidrawDevice&>(*device).node().devnode;
    }

    Umockdev bed;
    ReportStreams streams;
    std::shared_ptr<PollRunLoop> runLoop = std::make_shared<PollRunLoop>();
    std::shared_ptr<HidrawFacility> hid;
    std::map<const HIDDevice*, std::string> usbDevices;
    int nextPort = 1;
};

}  // namespace
}  // namespace mivu::platform::linux::test

namespace mivu::platform::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Hidraw, HIDContractTest, linux::test::HidrawHarness);
}  // namespace mivu::platform::contract
