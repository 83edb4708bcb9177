// The udev helper on a mocked machine, and the udev rule that imports it: which hidraw and evdev
// nodes the user at the seat may open. umockdev runs no udev rules, so the rule file is read and
// applied here to each node, with the helper run as udev runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "UdevRuleFile.h"
#include "Umockdev.h"
#include "support/TestData.h"

namespace mivu::platform::linux::test {
namespace {

const std::string kHelper = std::string(MIVU_TOOLS_DIR) + "/mivutouch-udev-id/mivutouch-udev-id";
const std::string kTouchScreenAccess = "MIVUTOUCH_ACCESS=touchscreen\n";
const std::string kMouseInterfaceAccess = "MIVUTOUCH_ACCESS=mouse-interface\n";

// The three-button relative mouse of HID 1.11, appendix E.10.
const std::vector<uint8_t> kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
// The boot keyboard of HID 1.11, appendix E.6.
const std::vector<uint8_t> kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
// A wireless receiver's one interface: that keyboard (report 1) and that mouse (report 2).
const std::vector<uint8_t> kKeyboardAndMouse = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
    0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81,
    0x00, 0xC0, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00, 0x05,
    0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25,
    0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// What the helper prints for a node, or nullopt when it fails.
std::optional<std::string> runHelper(const std::string& commandLine) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[256];
    while (size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

std::string helperOutput(const std::string& syspath) {
    auto output = runHelper("'" + kHelper + "' '" + syspath + "'");
    EXPECT_TRUE(output) << "mivutouch-udev-id " << syspath << " failed";
    return output.value_or("");
}

// The rule as installed: the template with the helper's path filled in.
UdevRuleFile installedRule() {
    std::string text = mivu::test::readFile(MIVU_UDEV_RULE_TEMPLATE);
    const std::string placeholder = "@MIVU_UDEV_ID@";
    size_t at = text.find(placeholder);
    EXPECT_NE(at, std::string::npos) << "the rule does not import the helper";
    if (at != std::string::npos) text.replace(at, placeholder.size(), kHelper);
    std::string error;
    auto rule = UdevRuleFile::parse(text, &error);
    EXPECT_TRUE(rule) << error;
    return rule.value_or(UdevRuleFile{});
}

// The mocked machine: on USB, a touchscreen monitor driven by hid-generic whose other interfaces
// are its mouse, its hotkey keyboard and a keyboard with a mouse collection; a plain mouse; a
// keyboard. On I2C, a touchscreen and a touchpad (both hid-multitouch).
struct Machine {
    explicit Machine(Umockdev& bed) {
        MockUsbDevice monitor{1, "2", 0x0596, 0x0500, 0x0110, "MicroTouch", "3M", ""};
        touchscreen = bed.addUsbDevice(
            monitor, {{mivu::test::realDescriptor("3m_0596_0500.rdesc.txt"), "", 1, "hid-generic"},
                      {kBootMouse, "", 1, "hid-generic"},
                      {kBootKeyboard, "", 1, "hid-generic"},
                      {kKeyboardAndMouse, "", 1, "hid-generic"}});
        mouse = bed.addUsbDevice({1, "3", 0x046d, 0xc077, 0x7200, "Mouse", "Logitech", ""},
                                 {{kBootMouse, "", 1, "hid-generic"}});
        keyboard = bed.addUsbDevice({1, "4", 0x413c, 0x2113, 0x0100, "Keyboard", "Dell", ""},
                                    {{kBootKeyboard, "", 1, "hid-generic"}});
        i2cTouchscreen = bed.addI2cDevice(
            "ELAN2514:00", {mivu::test::realDescriptor("ElanXPS9360.rdesc.txt"), "", 1});
        touchpad = bed.addI2cDevice(
            "DELL07E6:00", {mivu::test::realDescriptor("TouchpadXPS9360.rdesc.txt"), "", 2});
    }
    MockedUsbDevice touchscreen, mouse, keyboard;
    MockedInterface i2cTouchscreen, touchpad;
};

class UdevSeatAccessTest : public ::testing::Test {
  protected:
    Umockdev bed;
    Machine machine{bed};
};

struct NodeCase {
    const char* name;
    std::function<MockedInterface(const Machine&)> interface;
    std::string access;  // what the helper prints for its hidraw and evdev nodes
    friend void PrintTo(const NodeCase& node, std::ostream* out) { *out << node.name; }
};

class UdevSeatAccessCases : public UdevSeatAccessTest,
                            public ::testing::WithParamInterface<NodeCase> {};

std::vector<std::string> nodesOf(const MockedInterface& interface) {
    std::vector<std::string> nodes{interface.hidrawSyspath};
    nodes.insert(nodes.end(), interface.evdevSyspaths.begin(), interface.evdevSyspaths.end());
    return nodes;
}

std::string kernelName(const std::string& syspath) {
    return syspath.substr(syspath.find_last_of('/') + 1);
}

TEST_P(UdevSeatAccessCases, TheHelperTellsWhichNodesTheSeatMayOpen) {
    for (const auto& node : nodesOf(GetParam().interface(machine))) {
        EXPECT_EQ(helperOutput(node), GetParam().access) << node;
    }
}

TEST_P(UdevSeatAccessCases, TheRuleTagsForUaccessExactlyTheNodesTheHelperAllows) {
    UdevRuleFile rule = installedRule();
    bool usbDevice = GetParam().interface(machine).hidSyspath.find("/usb") != std::string::npos;
    for (const auto& node : nodesOf(GetParam().interface(machine))) {
        UdevEvent event;
        event.syspath = node;
        event.kernel = kernelName(node);
        event.subsystem = event.kernel.starts_with("hidraw") ? "hidraw" : "input";
        event.parentSubsystems = {event.subsystem, "hid", usbDevice ? "usb" : "i2c", "pci"};
        if (event.subsystem == "input") event.parentSubsystems.insert("input");
        event.parentDrivers = {"hid-generic", "hid-multitouch", "usbhid", "i2c_hid_acpi"};
        auto tags = rule.apply(event, runHelper);
        EXPECT_EQ(tags.contains("uaccess"), !GetParam().access.empty()) << node;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machine, UdevSeatAccessCases,
    ::testing::Values(
        NodeCase{"TouchscreenOnHidGeneric",
                 [](const Machine& m) { return m.touchscreen.interfaces[0]; }, kTouchScreenAccess},
        NodeCase{"ItsMouseInterface", [](const Machine& m) { return m.touchscreen.interfaces[1]; },
                 kMouseInterfaceAccess},
        NodeCase{"ItsKeyboardInterface",
                 [](const Machine& m) { return m.touchscreen.interfaces[2]; }, ""},
        NodeCase{"ItsKeyboardWithAMouseCollection",
                 [](const Machine& m) { return m.touchscreen.interfaces[3]; }, ""},
        NodeCase{"APlainMouse", [](const Machine& m) { return m.mouse.interfaces[0]; }, ""},
        NodeCase{"AKeyboard", [](const Machine& m) { return m.keyboard.interfaces[0]; }, ""},
        NodeCase{"TouchscreenOnI2c", [](const Machine& m) { return m.i2cTouchscreen; },
                 kTouchScreenAccess},
        NodeCase{"TouchpadOnI2c", [](const Machine& m) { return m.touchpad; }, ""}),
    [](const auto& node) { return std::string(node.param.name); });

// Events the helper must not even be asked about: removals, and input devices that are no HID
// device (a PS/2 keyboard).
TEST_F(UdevSeatAccessTest, TheRuleRunsTheHelperOnlyForNodesOfHidDevicesBeingAdded) {
    UdevRuleFile rule = installedRule();
    UdevEvent removal;
    removal.action = "remove";
    removal.subsystem = "hidraw";
    removal.kernel = kernelName(machine.touchscreen.interfaces[0].hidrawSyspath);
    removal.syspath = machine.touchscreen.interfaces[0].hidrawSyspath;
    removal.parentSubsystems = {"hidraw", "hid", "usb"};
    UdevEvent ps2;
    ps2.subsystem = "input";
    ps2.kernel = "event0";
    ps2.syspath = "/sys/devices/platform/i8042/serio0/input/input0/event0";
    ps2.parentSubsystems = {"input", "serio", "platform"};
    ps2.parentDrivers = {"atkbd"};
    for (const auto& event : {removal, ps2}) {
        bool asked = false;
        auto tags = rule.apply(event, [&](const std::string&) {
            asked = true;
            return std::optional<std::string>(kTouchScreenAccess);
        });
        EXPECT_FALSE(asked) << event.syspath;
        EXPECT_FALSE(tags.contains("uaccess")) << event.syspath;
    }
}

// A rule that came to depend on a key the parser does not model is refused, not half-read.
TEST(UdevRuleFileTest, KeysItDoesNotModelAreRefused) {
    for (const char* text :
         {"ATTRS{idVendor}==\"0596\", TAG+=\"uaccess\"\n", "SUBSYSTEM==\"hidraw\", MODE=\"0666\"\n",
          "SUBSYSTEM==\"hidraw\" TAG+=\"uaccess\n"}) {
        std::string error;
        EXPECT_FALSE(UdevRuleFile::parse(text, &error)) << text;
        EXPECT_THAT(error, ::testing::StartsWith("line 1: ")) << text;
    }
}

}  // namespace
}  // namespace mivu::platform::linux::test
