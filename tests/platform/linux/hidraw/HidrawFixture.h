#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Umockdev.h"
#include "platform/HIDUsages.h"
#include "platform/hid/ReportCodec.h"
#include "platform/linux/HidrawFacility.h"
#include "platform/linux/PollRunLoop.h"
#include "support/TestData.h"

namespace mivu::platform::linux::test {

inline constexpr HIDUsagePair kTouchScreen{hid_usage::kUsagePageDigitizers,
                                           hid_usage::kUsageTouchScreen};
inline constexpr HIDUsagePair kMouse{hid_usage::kUsagePageGenericDesktop, hid_usage::kUsageMouse};
inline constexpr HIDUsagePair kPointer{hid_usage::kUsagePageGenericDesktop,
                                       hid_usage::kUsagePointer};

// The three-button relative mouse of HID 1.11, appendix E.10 (no report IDs).
inline const std::vector<uint8_t> kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

inline const std::string k3M = "3m_0596_0500.rdesc.txt";
inline const std::string kActionStar = "ActionStar_2101_1011.rdesc.txt";
inline const std::string kLG = "LG_1fd2_0064.rdesc.txt";

// The mocked machine: a 3M touchscreen (interface 0: pointer and touch screen, two evdev nodes;
// interface 1: a plain mouse) on bus 1 port 2.3, and an ActionStar touchscreen on bus 3 port 1.
// Runs `work` on a thread without the capabilities that let root past file modes (capabilities
// are per thread at the system-call level), so that a locked node refuses it as it refuses a user.
template <typename Work>
void withoutFileOverride(Work work) {
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[cap / 32].effective &= ~(1u << (cap % 32));
        }
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        work();
    });
    thread.join();
}

class HidrawFixture : public ::testing::Test {
  protected:
    MockedUsbDevice plug3M() {
        MockUsbDevice usb{1, "2.3", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", "M12345"};
        return bed.addUsbDevice(usb, {{mivu::test::realDescriptor(k3M), "3M MicroTouch", 2},
                                      {kBootMouse, "3M MicroTouch Mouse", 1}});
    }
    // An LG touchscreen on port 1-4 whose one interface carries a touch screen and a mouse
    // collection, which the kernel gave an input device and event node each.
    MockedInterface plugLG() {
        MockUsbDevice usb{1, "4", 0x1fd2, 0x0064, 0x0100, "LG Touch", "LG", ""};
        return bed.addUsbDevice(usb, {{mivu::test::realDescriptor(kLG), "LG Touch", 2}})
            .interfaces[0];
    }
    MockedUsbDevice plugActionStar() {
        MockUsbDevice usb{3, "1", 0x2101, 0x1011, 0x0200, "Touch", "ActionStar", ""};
        return bed.addUsbDevice(usb, {{mivu::test::realDescriptor(kActionStar), "", 1}});
    }

    void start() {
        HidrawFacility::Options options;
        options.openReportStream = [this](const std::string& devnode, int) {
            return streams.open(devnode);
        };
        facility = std::make_shared<HidrawFacility>(loop, options);
        bed.setPump([this] { settle(); });
    }

    std::shared_ptr<HidrawDevice> device(const std::string& hidraw) const {
        for (const auto& present : facility->devices()) {
            if (present->node().devnode == hidraw) return present;
        }
        return nullptr;
    }

    // Runs the loop until `done`, for at most five seconds of real time.
    bool waitFor(const std::function<bool()>& done) { return loop->runUntil(done, 5.0); }
    void settle() { loop->runDueWork(); }

    std::vector<uint8_t> encode(const HidrawDevice& device, hid::ReportType type, uint32_t reportID,
                                std::vector<hid::ElementValue> values) {
        auto report = hid::encodeReport(device.tree(), type, reportID, values);
        if (!report) ADD_FAILURE() << report.error();
        return report ? *report : std::vector<uint8_t>{};
    }

  public:
    // The first input element of this usage in this report, or nullptr.
    static const HIDElement* findInput(const HidrawDevice& device, uint32_t reportID,
                                       uint32_t usagePage, uint32_t usage) {
        for (const HIDElement* element : device.tree().elements()) {
            if (element->isInput() && element->reportID == reportID &&
                element->usagePage == usagePage && element->usage == usage) {
                return element;
            }
        }
        return nullptr;
    }
    static const HIDElement* findFeature(const HidrawDevice& device, uint32_t usage) {
        for (const HIDElement* element : device.tree().elements()) {
            if (element->type == HIDElementType::Feature &&
                element->usagePage == hid_usage::kUsagePageDigitizers && element->usage == usage) {
                return element;
            }
        }
        return nullptr;
    }

  protected:
    // A 3M touch report (ID 0x10) with the first contact at x, touching or not: a finger, as
    // the touchscreen's Confidence says (a contact it is not confident of is a palm).
    std::vector<uint8_t> touch3M(const HidrawDevice& device, int64_t x, bool down = true) {
        using namespace hid_usage;
        return encode(device, hid::ReportType::Input, 0x10,
                      {{findInput(device, 0x10, kUsagePageDigitizers, kUsageTipSwitch), down},
                       {findInput(device, 0x10, kUsagePageDigitizers, kUsageConfidence), 1},
                       {findInput(device, 0x10, kUsagePageDigitizers, kUsageContactIdentifier), 1},
                       {findInput(device, 0x10, kUsagePageGenericDesktop, kUsageX), x},
                       {findInput(device, 0x10, kUsagePageGenericDesktop, kUsageY), 100},
                       {findInput(device, 0x10, kUsagePageDigitizers, kUsageContactCount), 1}});
    }

    Umockdev bed;
    ReportStreams streams;
    std::shared_ptr<PollRunLoop> loop = std::make_shared<PollRunLoop>();
    std::shared_ptr<HidrawFacility> facility;
};

}  // namespace mivu::platform::linux::test
