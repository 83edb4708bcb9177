#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "HidrawFixture.h"
#include "LinuxCommands.h"
#include "platform/hid/Recording.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::HasSubstr;

class MivutouchHidLinuxTest : public HidrawFixture {
  protected:
    int list() {
        out.str("");
        err.str("");
        return hidtool::listDevices(listHidrawNodes(), out, err);
    }
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(MivutouchHidLinuxTest, ListShowsEveryDeviceWithItsFiguresAndWhetherItIsDriven) {
    auto threeM = plug3M();
    auto actionStar = plugActionStar();
    ASSERT_EQ(list(), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    std::string expected = threeM.interfaces[0].hidraw +
                           ": 0003:0596:0500 \"3M MicroTouch\" LocationID 0x01230000\n"
                           "  phys: usb-0000:00:14.0-2.3/input0\n"
                           "  touch_screen_collections: 1\n"
                           "  contact_collections: 10\n"
                           "  contact_count: yes\n"
                           "  device_mode_features: 2\n"
                           "  mouse_collections: 1\n"
                           "  touchscreen: yes\n" +
                           threeM.interfaces[1].hidraw +
                           ": 0003:0596:0500 \"3M MicroTouch Mouse\" LocationID 0x01230000\n"
                           "  phys: usb-0000:00:14.0-2.3/input1\n"
                           "  touch_screen_collections: 0\n"
                           "  contact_collections: 0\n"
                           "  contact_count: no\n"
                           "  device_mode_features: 0\n"
                           "  mouse_collections: 1\n"
                           "  touchscreen: no (no Touch Screen collection)\n" +
                           actionStar.interfaces[0].hidraw +
                           ": 0003:2101:1011 \"ActionStar Touch\" LocationID 0x03100000\n";
    EXPECT_THAT(out.str(), HasSubstr(expected));
}

TEST_F(MivutouchHidLinuxTest, ListTellsWhyATouchscreenIsNotDrivenAndFailsWithoutDevices) {
    EXPECT_EQ(list(), 1);
    EXPECT_EQ(err.str(), "mivutouch-hid: no HID devices found (no hidraw nodes)\n");
    struct Case {
        std::string descriptor;
        std::string verdict;
    };
    // A second interface of the 3M with the same contact collections is the secondary one.
    bed.addUsbDevice({1, "5", 0x0596, 0x0500, 0x0100, "Twin", "3M", ""},
                     {{mivu::test::realDescriptor(k3M), "A", 1},
                      {mivu::test::realDescriptor(k3M), "B", 1},
                      {mivu::test::realDescriptor("Atmel_03eb_211c.rdesc.txt"), "C", 1}});
    EXPECT_EQ(list(), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("\"B\" LocationID 0x01500000"));
    EXPECT_THAT(out.str(),
                HasSubstr("touchscreen: no (/dev/hidraw0 of the same touchscreen has more "
                          "contact collections)"));
    EXPECT_THAT(out.str(), HasSubstr("touchscreen: no (no logical contact collection with a "
                                     "Contact Identifier)"));
}

TEST_F(MivutouchHidLinuxTest, RecordWritesEveryInterfaceOfTheTouchscreenInTheRecorderFormat) {
    auto threeM = plug3M();
    plugActionStar();
    start();
    auto touch = device(threeM.interfaces[0].hidraw);
    std::vector<uint8_t> first = touch3M(*touch, 100), second = touch3M(*touch, 200, false);
    std::vector<uint8_t> mouseReport{0x01, 0x05, 0xFB};
    loop->after(0.01, [&] { streams.send(threeM.interfaces[0].hidraw, first); });
    loop->after(0.02, [&] { streams.send(threeM.interfaces[1].hidraw, mouseReport); });
    loop->after(0.03, [&] { streams.send(threeM.interfaces[0].hidraw, second); });
    loop->after(0.2, [&] { loop->stop(); });
    std::ostringstream recorded;
    ASSERT_EQ(
        hidtool::recordDevices({threeM.interfaces[1].hidraw}, *facility, *loop, recorded, err), 0)
        << err.str();

    auto recording = hid::parseRecording(recorded.str());
    ASSERT_TRUE(recording) << recording.error() << "\n" << recorded.str();
    ASSERT_EQ(recording->devices.size(), 2u) << "both interfaces, not the other touchscreen";
    const auto& touchDevice = recording->devices[0];
    EXPECT_EQ(touchDevice.descriptor, mivu::test::realDescriptor(k3M));
    EXPECT_EQ(touchDevice.physicalPath, "usb-0000:00:14.0-2.3/input0");
    EXPECT_EQ(touchDevice.name, "3M MicroTouch");
    EXPECT_EQ(touchDevice.bus, 3u);
    EXPECT_EQ(touchDevice.vendorID, 0x0596u);
    ASSERT_EQ(touchDevice.reports.size(), 2u);
    EXPECT_EQ(touchDevice.reports[0].bytes, first);
    EXPECT_EQ(touchDevice.reports[1].bytes, second);
    EXPECT_LT(touchDevice.reports[0].time, touchDevice.reports[1].time);
    EXPECT_EQ(recording->devices[1].physicalPath, "usb-0000:00:14.0-2.3/input1");
    ASSERT_EQ(recording->devices[1].reports.size(), 1u);
    EXPECT_EQ(recording->devices[1].reports[0].bytes, mouseReport);
    EXPECT_FALSE(touch->isOpen()) << "closed at the end";
}

TEST_F(MivutouchHidLinuxTest, ListAndRecordFailWithOneLineWithoutAccess) {
    auto actionStar = plugActionStar();
    bed.lockNode(actionStar.interfaces[0].hidraw);
    start();
    std::string expected = "mivutouch-hid: no access to the touchscreen: cannot open " +
                           actionStar.interfaces[0].hidraw +
                           " for reading and writing: Permission denied; " + udevRuleAdvice() +
                           "\n";
    withoutFileOverride([&] {
        EXPECT_EQ(list(), 1);
        EXPECT_THAT(out.str(), HasSubstr("touchscreen: yes")) << "listed all the same";
        EXPECT_EQ(err.str(), expected);
        err.str("");
        std::ostringstream recorded;
        EXPECT_EQ(hidtool::recordDevices({}, *facility, *loop, recorded, err), 1);
        EXPECT_EQ(err.str(), expected);
    });
}

TEST_F(MivutouchHidLinuxTest, RecordFailsWithOneLineWithoutTouchscreensOrAccess) {
    start();
    std::ostringstream recorded;
    EXPECT_EQ(hidtool::recordDevices({}, *facility, *loop, recorded, err), 1);
    EXPECT_EQ(err.str(), "mivutouch-hid: no HID devices found\n");
    err.str("");
    EXPECT_EQ(hidtool::recordDevices({"/dev/hidraw7"}, *facility, *loop, recorded, err), 1);
    EXPECT_EQ(err.str(), "mivutouch-hid: no HID device /dev/hidraw7\n");
    EXPECT_EQ(recorded.str(), "");
}

// The tool itself, started in the testbed (it inherits umockdev's preload), stopped with Ctrl-C
// once it has written the recording's header.
TEST_F(MivutouchHidLinuxTest, RecordRunsUntilInterruptedAndEndsCleanly) {
    auto threeM = plug3M();
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        std::string tool = std::string(MIVU_TOOLS_DIR) + "/mivutouch-hid/mivutouch-hid";
        execl(tool.c_str(), tool.c_str(), "record", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(output[1]);
    std::string header;
    char buffer[4096];
    while (header.find("\nI: ") == std::string::npos || header.find("D: 1") == std::string::npos ||
           header.rfind("I: ") == header.find("I: ")) {
        pollfd ready{output[0], POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) break;  // a deadline, not a pause
        ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n <= 0) break;
        header.append(buffer, static_cast<size_t>(n));
    }
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(output[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, not by its own handler";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto recording = hid::parseRecording(header);
    ASSERT_TRUE(recording) << recording.error() << "\n" << header;
    ASSERT_EQ(recording->devices.size(), 2u);
    EXPECT_EQ(recording->devices[0].physicalPath, "usb-0000:00:14.0-2.3/input0");
    EXPECT_EQ(recording->devices[0].descriptor, mivu::test::realDescriptor(k3M));
    EXPECT_EQ(recording->devices[1].descriptor, kBootMouse);
}

}  // namespace
}  // namespace mivu::platform::linux::test
