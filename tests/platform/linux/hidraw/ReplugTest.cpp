// The application on the hidraw testbed through 100 replug cycles of a touchscreen unplugged with
// a finger on it: no cycle leaves a touch or a button down, and the backend keeps no file
// descriptor of it afterwards (LeakSanitizer watches the memory of the same run).

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "HidrawApplicationFixture.h"
#include "platform/EventVocabulary.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::platform::linux::test {
namespace {

constexpr int kCycles = 100;

// Each open descriptor of the process with what it refers to.
std::map<int, std::string> openDescriptors() {
    std::map<int, std::string> open;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory) return open;
    int own = dirfd(directory);
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == own) continue;
        char target[512];
        ssize_t length = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
        open[std::stoi(name)] = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
    }
    closedir(directory);
    return open;
}

std::string descriptorTarget(int fd) {
    char target[512];
    ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

class ReplugTest : public HidrawApplicationFixture {
  protected:
    void SetUp() override {
        HidrawApplicationFixture::SetUp();
        simulated.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
        // As start(), keeping what each report stream handed to the backend is.
        HidrawFacility::Options options;
        options.openReportStream = [this](const std::string& devnode, int) {
            int fd = streams.open(devnode);
            streamTargets.insert(descriptorTarget(fd));
            return fd;
        };
        facility = std::make_shared<HidrawFacility>(loop, options);
        bed.setPump([this] { settle(); });
        installHidrawServices();
        PXMCursorUtilities::resetSharedInstance();
        application = std::make_unique<Application>(StartOptions::core());
        settle();
    }

    // Whether a button of the posted events is down at the end.
    bool anyButtonDown() const {
        std::map<uint32_t, bool> down;
        for (const auto& entry : simulated.events->posted()) {
            switch (entry.event.type) {
                case kCGEventLeftMouseDown:
                case kCGEventRightMouseDown:
                case kCGEventOtherMouseDown:
                    down[entry.event.type] = true;
                    break;
                case kCGEventLeftMouseUp:
                    down[kCGEventLeftMouseDown] = false;
                    break;
                case kCGEventRightMouseUp:
                    down[kCGEventRightMouseDown] = false;
                    break;
                case kCGEventOtherMouseUp:
                    down[kCGEventOtherMouseDown] = false;
                    break;
                default:
                    break;
            }
        }
        for (const auto& [type, isDown] : down) {
            if (isDown) return true;
        }
        return false;
    }

    sim::SimPlatform simulated;
    // The report streams the backend was given ("socket:[inode]").
    std::set<std::string> streamTargets;
};

TEST_F(ReplugTest, HundredUnplugsMidTouchLeaveNothingDownAndNoDescriptorOpen) {
    auto& engine = *application->delegate().model->touchManager;
    // One cycle first, so that what is opened once for the life of the process is open.
    std::map<int, std::string> before;
    ::testing::internal::CaptureStdout();  // the input module's lines for every plug
    for (int cycle = 0; cycle <= kCycles; ++cycle) {
        if (cycle == 1) before = openDescriptors();
        // The testbed cannot bring a removed device back at its old path: each cycle plugs
        // the touchscreen in at another port.
        MockUsbDevice at{
            1,      "2." + std::to_string(1 + cycle / 11) + "." + std::to_string(1 + cycle % 11),
            0x0596, 0x0500,
            0x0110, "MicroTouch",
            "3M",   "M12345"};
        auto usb = bed.addUsbDevice(at, {{mivu::test::realDescriptor(k3M), "3M MicroTouch", 2}});
        const std::string touch = usb.interfaces[0].hidraw;
        ASSERT_TRUE(waitFor([&] { return streams.isOpen(touch); })) << "cycle " << cycle;
        auto plugged = device(touch);
        ASSERT_TRUE(plugged) << "cycle " << cycle;
        for (int64_t x : {1000, 1000, 4000, 8000, 12000}) {
            ASSERT_TRUE(streams.send(touch, touch3M(*plugged, x)));
        }
        ASSERT_TRUE(waitFor([&] { return !engine.activeTouches().empty(); })) << "cycle " << cycle;

        streams.hangUp(touch);
        bed.remove(usb.syspath);
        ASSERT_TRUE(waitFor([&] { return device(touch) == nullptr; })) << "cycle " << cycle;
        settle();
        ASSERT_TRUE(engine.activeTouches().empty()) << "cycle " << cycle;
        ASSERT_FALSE(anyButtonDown()) << "cycle " << cycle;
    }
    auto after = openDescriptors();
    ::testing::internal::GetCapturedStdout();
    // The testbed keeps a pty and a socket of its own for every device node it ever made; the
    // backend's descriptors are everything else, and its report streams.
    std::map<int, std::string> opened;
    for (const auto& [fd, target] : after) {
        bool testbed = target == "/dev/ptmx" ||
                       (target.starts_with("socket:") && !streamTargets.contains(target));
        if (!testbed && (!before.contains(fd) || before.at(fd) != target)) opened[fd] = target;
    }
    ASSERT_FALSE(streamTargets.empty());
    EXPECT_TRUE(opened.empty()) << ::testing::PrintToString(opened);
}

}  // namespace
}  // namespace mivu::platform::linux::test
