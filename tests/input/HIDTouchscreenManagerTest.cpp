#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "input/HIDTouchscreenManager.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* k3M = "3m_0596_0500.rdesc.txt";                  // 10 contacts, mode features
constexpr const char* kActionStar = "ActionStar_2101_1011.rdesc.txt";  // 2 contacts, no features
constexpr const char* kZytronic = "Zytronic_14c8_0005.rdesc.txt";      // 1 contact
constexpr const char* kElan = "elan_04f3_000a.rdesc.txt";              // 10 contacts

std::string callbackLine(const char* function, const void* sender, const void* device) {
    char line[256];
    std::snprintf(line, sizeof line, "%s(context: %p, result: %d, sender: %p, device: %p).\n",
                  function, static_cast<const void*>(nullptr), 0, sender, device);
    return line;
}

std::string matchingLine(const void* device) {
    return callbackLine(
        "void Handle_DeviceMatchingCallback(void *, IOReturn, void *, IOHIDDeviceRef)",
        gHidManager.get(), device);
}

std::string removalLine(const void* device) {
    return callbackLine("void Handle_RemovalCallback(void *, IOReturn, void *, IOHIDDeviceRef)",
                        gHidManager.get(), device);
}

std::string hex(uint32_t location) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", location);
    return text;
}

class HIDTouchscreenManagerTest : public InputTest {
  protected:
    // One finger in the first slot and a full frame, so a registered interface shows up as one
    // update and one frame end for its location.
    void touch(const SimDevice& device) {
        TouchReportBuilder reports(device->tree());
        send(device, reports.build({{.id = 1, .x = 10, .y = 10}}));
    }
    // Two reports: the first teaches the layout, the second is handed on.
    void touchTwice(const SimDevice& device) {
        touch(device);
        touch(device);
    }
    std::vector<std::string> updateAndFrame(uint32_t location) {
        std::vector<std::string> texts;
        for (const auto& text : calls()) {
            if (text.starts_with("update " + hex(location)) ||
                text.starts_with("frame " + hex(location))) {
                texts.push_back(text.substr(0, text.find(' ')));
            }
        }
        return texts;
    }
};

TEST_F(HIDTouchscreenManagerTest, MatchingTouchscreenPrintsItsLinesSwitchesModeAndConnects) {
    auto device = plug(k3M, kLocation);
    testing::internal::CaptureStdout();
    open();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, matchingLine(device.get()) +
                       "Touchscreen connected with locationID: 0x01100000\n"
                       "MIVU input mode: usage 0x52 -> 2 (report 17): 0x00000000\n"
                       "MIVU input mode: usage 0x53 -> 0 (report 17): 0x00000000\n");
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000"));
    EXPECT_EQ(recordedEngineCalls().at(0).manager, engine());
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_EQ(gDevices[0].contactCollectionCount, 10);
    EXPECT_EQ(gDevices[0].expectedContactCount, 1);
    EXPECT_FALSE(device->isSeized());
}

TEST_F(HIDTouchscreenManagerTest, DeviceModeAndDeviceIdentifierAreWrittenInElementOrder) {
    auto device = plug(k3M, kLocation);
    open();
    const auto& writes = device->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].usagePage, 0x0Du);
    EXPECT_EQ(writes[0].usage, 0x52u);
    EXPECT_EQ(writes[0].value, 2);
    EXPECT_EQ(writes[0].reportID, 17u);
    EXPECT_EQ(writes[1].usage, 0x53u);
    EXPECT_EQ(writes[1].value, 0);
    EXPECT_LT(writes[0].cookie, writes[1].cookie);
}

struct ModeSwitchCase {
    const char* name;
    const char* descriptor;
    platform::IOReturn writeResult;
    bool elementsUnavailable;
    const char* expectedLines;  // after the connected line
    friend void PrintTo(const ModeSwitchCase& c, std::ostream* out) { *out << c.name; }
};

class ModeSwitchTest : public HIDTouchscreenManagerTest,
                       public ::testing::WithParamInterface<ModeSwitchCase> {};

TEST_P(ModeSwitchTest, PrintsOneLinePerModeFeatureOrWhyThereIsNone) {
    const auto& param = GetParam();
    auto device = makeDevice(param.descriptor, kLocation);
    device->setWriteResult(param.writeResult);
    device->setElementsUnavailable(param.elementsUnavailable);
    hid->plug(device);
    testing::internal::CaptureStdout();
    open();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, matchingLine(device.get()) +
                       "Touchscreen connected with locationID: 0x01100000\n" + param.expectedLines);
    // The touchscreen is used whatever the mode switch did.
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000"));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ModeSwitchTest,
    ::testing::Values(ModeSwitchCase{"FailedWritesArePrintedWithTheirResult", k3M,
                                     platform::kIOReturnNotPermitted, false,
                                     "MIVU input mode: usage 0x52 -> 2 (report 17): 0xe00002e2\n"
                                     "MIVU input mode: usage 0x53 -> 0 (report 17): 0xe00002e2\n"},
                      // Its Device Identifier usage names no field: only Device Mode is written.
                      ModeSwitchCase{"DeviceModeOnly", kZytronic, platform::kIOReturnSuccess, false,
                                     "MIVU input mode: usage 0x52 -> 2 (report 3): 0x00000000\n"},
                      ModeSwitchCase{"NoModeFeature", kActionStar, platform::kIOReturnSuccess,
                                     false, "MIVU input mode: geen Input Mode-feature gevonden\n"},
                      ModeSwitchCase{"NoElementList", k3M, platform::kIOReturnSuccess, true,
                                     "MIVU input mode: geen elementen\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A HID layer that cannot create a manager.
class NoManagerFacility : public platform::HIDFacility {
  public:
    std::unique_ptr<platform::HIDManager> createManager() override { return nullptr; }
    platform::HIDAccess checkAccess() const override { return platform::HIDAccess::Granted; }
    bool requestAccess() override { return true; }
};

TEST_F(HIDTouchscreenManagerTest, WithoutAManagerOpeningSaysSoAndLeavesTheModuleClosed) {
    plug(kActionStar, kLocation);
    platform::services().hid = std::make_shared<NoManagerFacility>();
    testing::internal::CaptureStdout();
    OpenHIDManager(engine());
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OH CRAP THIS IS NOT AN HID MANAGER");
    EXPECT_EQ(gHidManager, nullptr);
    EXPECT_EQ(gTouchManager, engine());
    EXPECT_THAT(calls(), IsEmpty());
    SetTouchDevicesSeized(true);  // stored only: there is no manager to reopen
    EXPECT_TRUE(gSeizeTouchDevices);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(HIDTouchscreenManagerTest, MissingLocationIDCountsAsLocationZero) {
    plug(kActionStar, std::nullopt);
    testing::internal::CaptureStdout();
    open();
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Touchscreen connected with locationID: 0x00000000\n"));
    EXPECT_THAT(calls(), ElementsAre("connect 0x00000000"));
}

struct PrimarySwitchCase {
    const char* name;
    const char* first;
    bool firstListsNoElements;  // counts no contact collections
    const char* switchLine;
    friend void PrintTo(const PrimarySwitchCase& c, std::ostream* out) { *out << c.name; }
};

class PrimarySwitchTest : public HIDTouchscreenManagerTest,
                          public ::testing::WithParamInterface<PrimarySwitchCase> {};

TEST_P(PrimarySwitchTest, InterfaceWithMoreContactCollectionsBecomesPrimarySilently) {
    const auto& param = GetParam();
    auto lesser = makeDevice(param.first, kLocation);
    lesser->setElementsUnavailable(param.firstListsNoElements);
    hid->plug(lesser);
    auto better = plug(k3M, kLocation);
    testing::internal::CaptureStdout();
    open();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_THAT(out, HasSubstr(matchingLine(better.get()) +
                               "Touchscreen connected with locationID: 0x01100000\n" +
                               param.switchLine + "MIVU input mode: usage 0x52"));
    // For the engine the touchscreen connected once and stayed connected.
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000"));
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_EQ(gDevices[0].contactCollectionCount, 10);

    recordedEngineCalls().clear();
    touchTwice(lesser);
    EXPECT_THAT(calls(), IsEmpty());
    touchTwice(better);
    EXPECT_THAT(updateAndFrame(kLocation), ElementsAre("update", "frame"));
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, PrimarySwitchTest,
    ::testing::Values(
        PrimarySwitchCase{"FromNoContactCollections", kZytronic, true,
                          "Switching primary interface for 0x01100000: 0 -> 10 contact "
                          "collections\n"},
        PrimarySwitchCase{"FromOneContactCollection", kZytronic, false,
                          "Switching primary interface for 0x01100000: 1 -> 10 contact "
                          "collections\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct SecondaryCase {
    const char* name;
    const char* first;
    const char* second;
    const char* ignoringLine;
    friend void PrintTo(const SecondaryCase& c, std::ostream* out) { *out << c.name; }
};

class SecondaryInterfaceTest : public HIDTouchscreenManagerTest,
                               public ::testing::WithParamInterface<SecondaryCase> {};

TEST_P(SecondaryInterfaceTest, IsIgnoredAndItsRemovalOnlyPrintsTheCallbackLine) {
    const auto& param = GetParam();
    auto primary = plug(param.first, kLocation);
    auto secondary = plug(param.second, kLocation);
    testing::internal::CaptureStdout();
    open();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_THAT(
        out, HasSubstr(matchingLine(secondary.get()) +
                       "Touchscreen connected with locationID: 0x01100000\n" + param.ignoringLine));
    EXPECT_THAT(out, Not(HasSubstr("Switching")));
    EXPECT_EQ(secondary->writes().size(), 0u);
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000"));

    recordedEngineCalls().clear();
    touchTwice(secondary);
    EXPECT_THAT(calls(), IsEmpty());

    const void* removed = secondary.get();
    testing::internal::CaptureStdout();
    hid->unplug(secondary);
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), removalLine(removed));
    EXPECT_THAT(calls(), IsEmpty());

    touchTwice(primary);
    EXPECT_THAT(updateAndFrame(kLocation), ElementsAre("update", "frame"));
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, SecondaryInterfaceTest,
    ::testing::Values(SecondaryCase{"EqualCountsKeepTheFirst", k3M, kElan,
                                    "Ignoring secondary interface for 0x01100000 (10 <= 10 contact "
                                    "collections)\n"},
                      SecondaryCase{"FewerCollections", k3M, kActionStar,
                                    "Ignoring secondary interface for 0x01100000 (2 <= 10 contact "
                                    "collections)\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HIDTouchscreenManagerTest, RemovingARegisteredInterfaceDisconnectsIt) {
    auto device = plug(kActionStar, kLocation);
    open();
    recordedEngineCalls().clear();
    const void* removed = device.get();
    testing::internal::CaptureStdout();
    hid->unplug(device);
    settle();

    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              removalLine(removed) + "Touchscreen disconnected with locationID: 0x01100000\n");
    EXPECT_THAT(calls(), ElementsAre("disconnect 0x01100000"));
    EXPECT_EQ(gDeviceCount, 0);
    EXPECT_FALSE(gDevices[0].inUse);
}

TEST_F(HIDTouchscreenManagerTest, FifthTouchscreenGetsNoSlotAndFreedSlotsCompact) {
    const uint32_t locations[] = {0x01100000, 0x01200000, 0x01300000, 0x01400000, 0x01500000};
    const char* descriptors[] = {kActionStar, k3M, kZytronic, kElan, kActionStar};
    std::vector<SimDevice> devices;
    for (int i = 0; i < 5; ++i) devices.push_back(plug(descriptors[i], locations[i]));
    testing::internal::CaptureStderr();
    open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Maximum number of touchscreens (4) reached.\n");
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000", "connect 0x01200000",
                                     "connect 0x01300000", "connect 0x01400000"));
    EXPECT_EQ(gDeviceCount, 4);

    recordedEngineCalls().clear();
    hid->unplug(devices[1]);
    settle();
    EXPECT_THAT(calls(), ElementsAre("disconnect 0x01200000"));
    ASSERT_EQ(gDeviceCount, 3);
    EXPECT_EQ(gDevices[0].locationID, 0x01100000u);
    EXPECT_EQ(gDevices[1].locationID, 0x01400000u);  // the last slot moved into the gap
    EXPECT_EQ(gDevices[2].locationID, 0x01300000u);
    EXPECT_FALSE(gDevices[3].inUse);

    for (int i : {0, 2, 3}) {
        recordedEngineCalls().clear();
        touchTwice(devices[i]);
        EXPECT_THAT(updateAndFrame(locations[i]), ElementsAre("update", "frame")) << i;
    }
    // The fifth is not picked up by the freed slot.
    recordedEngineCalls().clear();
    touchTwice(devices[4]);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(HIDTouchscreenManagerTest, SwitchingExclusiveAccessReconnectsEveryTouchscreen) {
    auto first = plug(k3M, 0x01100000);
    auto second = plug(kActionStar, 0x01200000);
    open();
    recordedEngineCalls().clear();

    SetTouchDevicesSeized(true);
    settle();
    EXPECT_THAT(calls(), ElementsAre("disconnect 0x01100000", "disconnect 0x01200000",
                                     "connect 0x01100000", "connect 0x01200000"));
    EXPECT_TRUE(first->isSeized());
    EXPECT_TRUE(second->isSeized());

    recordedEngineCalls().clear();
    SetTouchDevicesSeized(true);
    settle();
    EXPECT_THAT(calls(), IsEmpty());

    touchTwice(first);
    EXPECT_THAT(updateAndFrame(0x01100000), ElementsAre("update", "frame"));
}

TEST_F(HIDTouchscreenManagerTest, ExclusiveAccessChosenWhileClosedAppliesAtTheNextOpening) {
    auto device = plug(kActionStar, kLocation);
    SetTouchDevicesSeized(true);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_FALSE(device->isSeized());
    open();
    EXPECT_TRUE(device->isSeized());
    EXPECT_TRUE(gSeizeTouchDevices);
}

TEST_F(HIDTouchscreenManagerTest, ClosingDisconnectsEveryTouchscreenWithoutCallbackLines) {
    plug(k3M, 0x01100000);
    plug(kActionStar, 0x01200000);
    open();
    recordedEngineCalls().clear();
    testing::internal::CaptureStdout();
    CloseHIDManager();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(calls(), ElementsAre("disconnect 0x01100000", "disconnect 0x01200000"));
    EXPECT_EQ(gDeviceCount, 0);
    EXPECT_EQ(gHidManager, nullptr);
}

TEST_F(HIDTouchscreenManagerTest, ReopeningFindsTheTouchscreenAgainWithAFreshLayout) {
    auto device = plug(kActionStar, kLocation);
    open();
    touchTwice(device);
    CloseHIDManager();
    recordedEngineCalls().clear();

    open();
    EXPECT_THAT(calls(), ElementsAre("connect 0x01100000"));
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_FALSE(gDevices[0].elementsIdentified);
    touchTwice(device);
    EXPECT_THAT(updateAndFrame(kLocation), ElementsAre("update", "frame"));
}

TEST_F(HIDTouchscreenManagerTest, CallbacksForUnknownDevicesChangeNothing) {
    auto registered = plug(kActionStar, kLocation);
    auto stranger = makeDevice(kActionStar, 0x01200000);  // never plugged in
    open();
    touch(registered);
    recordedEngineCalls().clear();
    const auto valuesBefore = gDevices[0].values;

    const platform::HIDElement* element = stranger->tree().elements().at(2);
    const platform::HIDValue values[] = {{element, 1, 0}};
    const platform::HIDInputReportValues report{1, 0, values};
    Handle_InputReportValuesCallback(stranger.get(), platform::kIOReturnSuccess, stranger.get(),
                                     report);
    Handle_InputReportValuesCallback(nullptr, platform::kIOReturnSuccess, nullptr, report);
    testing::internal::CaptureStdout();
    Handle_RemovalCallback(nullptr, platform::kIOReturnSuccess, gHidManager.get(), stranger);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), removalLine(stranger.get()));
    DeallocateDeviceState(stranger.get());

    EXPECT_THAT(calls(), IsEmpty());
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_EQ(gDevices[0].values, valuesBefore);
    touch(registered);
    EXPECT_THAT(updateAndFrame(kLocation), ElementsAre("update", "frame"));
}

TEST_F(HIDTouchscreenManagerTest, ValueWithoutElementIsDropped) {
    auto device = plug(kActionStar, kLocation);
    open();
    const platform::HIDValue values[] = {{nullptr, 5, 0}};
    Handle_InputReportValuesCallback(device.get(), platform::kIOReturnSuccess, device.get(),
                                     {1, 0, values});
    ASSERT_EQ(gDeviceCount, 1);
    EXPECT_FALSE(gDevices[0].elementsIdentified);
    EXPECT_TRUE(gDevices[0].values.empty());
}

}  // namespace
}  // namespace mivu::test
