#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "HidrawFixture.h"
#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/hid/Recording.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::platform::linux::test {
namespace {

// What the touch engine did with a recording: the touch set after every frame and every posted
// pointer event with its time.
struct Outcome {
    std::vector<std::string> frames;
    std::vector<sim::PostedEvent> events;
};

hid::Recording loadRecording(const std::string& name) {
    auto recording =
        hid::parseRecording(mivu::test::readFile(mivu::test::dataPath("recordings/" + name)));
    if (!recording) ADD_FAILURE() << name << ": " << recording.error();
    return recording ? *recording : hid::Recording{};
}

void watchFrames(PXMTouchInputManager& engine, Outcome& outcome) {
    engine.frameObserver = [&engine, &outcome](uint32_t) {
        outcome.frames.push_back(engine.debugDescription());
    };
}

// The recording on the simulated HID bus; device n at LocationID 0x01n00000.
Outcome playSimulated(const hid::Recording& recording) {
    sim::SimPlatform simulated;
    simulated.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
    PXMCursorUtilities::resetSharedInstance();
    uint32_t location = 0x01100000;
    for (const auto& device : recording.devices) {
        sim::SimDeviceProperties properties;
        properties.locationID = location;
        location += 0x00100000;
        auto plugged = simulated.hid->plugNew(device.descriptor, properties);
        EXPECT_TRUE(plugged) << plugged.error();
        if (plugged) (*plugged)->scheduleRecording(device, 0);
    }
    Outcome outcome;
    {
        PXMTouchInputManager engine;
        watchFrames(engine, outcome);
        ::testing::internal::CaptureStdout();
        engine.start();
        simulated.runLoop->runUntilIdle(60);
        engine.stop();
        ::testing::internal::GetCapturedStdout();
    }
    outcome.events = simulated.events->posted();
    PXMCursorUtilities::resetSharedInstance();
    return outcome;
}

// The same recording through the hidraw backend: device n is a USB device on bus 1, port n
// (LocationID 0x01n00000); every report is written to its node's stream at its time, on a run
// loop whose clock the test moves from timer to timer as the simulated loop does.
class SameAsSimulatedTest : public HidrawFixture,
                            public ::testing::WithParamInterface<const char*> {
  protected:
    Outcome playOnHidraw(const hid::Recording& recording) {
        double clock = 0;
        loop = std::make_shared<PollRunLoop>([&clock] { return clock; });
        std::vector<std::string> nodes;
        for (size_t n = 0; n < recording.devices.size(); ++n) {
            const auto& device = recording.devices[n];
            MockUsbDevice usb{1,
                              std::to_string(n + 1),
                              static_cast<uint16_t>(device.vendorID.value_or(0)),
                              static_cast<uint16_t>(device.productID.value_or(0)),
                              0x0100,
                              device.name,
                              "",
                              ""};
            nodes.push_back(
                bed.addUsbDevice(usb, {{device.descriptor, device.name, 1}}).interfaces[0].hidraw);
        }
        sim::SimPlatform simulated;
        simulated.displays->setDisplays({sim::SimDisplayFacility::typicalDisplay()});
        auto events = std::make_shared<sim::SimEventFacility>(loop);
        start();
        platform::services().runLoop = loop;
        platform::services().hid = facility;
        platform::services().events = events;
        PXMCursorUtilities::resetSharedInstance();
        for (size_t n = 0; n < recording.devices.size(); ++n) {
            for (const auto& report : recording.devices[n].reports) {
                loop->after(report.time, [this, node = nodes[n], bytes = report.bytes] {
                    EXPECT_TRUE(streams.send(node, bytes));
                });
            }
        }
        Outcome outcome;
        {
            PXMTouchInputManager engine;
            watchFrames(engine, outcome);
            ::testing::internal::CaptureStdout();
            engine.start();
            loop->runDueWork();
            while (auto next = loop->nextTimerTime()) {
                if (*next > 60) break;
                clock = *next;
                loop->runDueWork();
            }
            engine.stop();
            ::testing::internal::GetCapturedStdout();
        }
        outcome.events = events->posted();
        PXMCursorUtilities::resetSharedInstance();
        facility.reset();
        loop = std::make_shared<PollRunLoop>();
        return outcome;
    }
};

TEST_P(SameAsSimulatedTest, GivesTheSameTouchesAndEvents) {
    auto recording = loadRecording(GetParam());
    ASSERT_FALSE(recording.devices.empty());
    Outcome simulated = playSimulated(recording);
    Outcome hidraw = playOnHidraw(recording);
    ASSERT_FALSE(simulated.frames.empty());
    ASSERT_FALSE(simulated.events.empty());
    EXPECT_EQ(hidraw.frames, simulated.frames);
    ASSERT_EQ(hidraw.events.size(), simulated.events.size());
    for (size_t i = 0; i < simulated.events.size(); ++i) {
        EXPECT_EQ(hidraw.events[i], simulated.events[i]) << "event " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SameAsSimulatedTest,
                         ::testing::Values("tap.txt", "double-tap.txt", "drag.txt", "flick.txt",
                                           "hold-drag.txt", "pinch.txt", "secondary-tap.txt",
                                           "lost-touch.txt", "actionstar_two_fingers.txt",
                                           "two_screens.txt"),
                         [](const auto& param) {
                             std::string name = param.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace mivu::platform::linux::test
