// Random input reports of every length and report ID through the input module and the engine of
// real touchscreens: nothing crashes, every posted event lies on the display, and once the
// touchscreen is gone no button is left down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/EventVocabulary.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/sim/SimPlatform.h"
#include "support/TestData.h"

namespace mivu::test {
namespace {

constexpr int kReports = 30'000;
constexpr double kReportInterval = 0.002;

class RandomReportsTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        simulated.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
        PXMCursorUtilities::resetSharedInstance();
    }
    void TearDown() override {
        engine.stop();
        PXMCursorUtilities::resetSharedInstance();
    }

    // Half the reports carry one of the device's own input report IDs and its exact length, so
    // that they decode and their random values reach the engine; the rest have any first byte
    // and any length up to a few bytes past the longest report.
    std::vector<std::vector<uint8_t>> randomReports(const std::vector<uint8_t>& descriptor) {
        auto tree = platform::hid::parseReportDescriptor(descriptor);
        EXPECT_TRUE(tree.ok()) << tree.error();
        std::vector<std::pair<uint32_t, uint32_t>> inputs;  // report ID, length
        uint32_t longest = 0;
        for (const auto& report : tree->reports()) {
            if (report.type != platform::hid::ReportType::Input) continue;
            uint32_t length = report.byteLength(tree->usesReportIDs());
            inputs.push_back({report.reportID, length});
            longest = std::max(longest, length);
        }
        std::mt19937 random(20261218);
        std::vector<std::vector<uint8_t>> reports;
        for (int i = 0; i < kReports; ++i) {
            std::vector<uint8_t> report;
            if (i % 2 == 0 && !inputs.empty()) {
                auto [id, length] = inputs[random() % inputs.size()];
                report.resize(length);
                for (auto& byte : report) byte = static_cast<uint8_t>(random());
                if (tree->usesReportIDs()) report[0] = static_cast<uint8_t>(id);
            } else {
                report.resize(random() % (longest + 5));
                for (auto& byte : report) byte = static_cast<uint8_t>(random());
            }
            reports.push_back(std::move(report));
        }
        return reports;
    }

    platform::sim::SimPlatform simulated;
    PXMTouchInputManager engine;
};

TEST_P(RandomReportsTest, NothingCrashesEveryEventIsOnTheDisplayAndNoButtonStaysDown) {
    auto descriptor = realDescriptor(GetParam());
    platform::sim::SimDeviceProperties properties;
    properties.locationID = 0x01100000;
    auto device = simulated.hid->plugNew(descriptor, properties);
    ASSERT_TRUE(device) << device.error();
    testing::internal::CaptureStdout();
    engine.start();
    double at = 0;
    for (auto& report : randomReports(descriptor)) {
        (*device)->scheduleReport(at += kReportInterval, std::move(report));
    }
    simulated.runLoop->advance(at + 1);
    simulated.hid->unplug(*device);
    simulated.runLoop->runUntilIdle(60);
    testing::internal::GetCapturedStdout();

    std::map<uint32_t, bool> buttonDown;  // by the down event's type
    const std::map<uint32_t, uint32_t> downOfUp = {
        {platform::kCGEventLeftMouseUp, platform::kCGEventLeftMouseDown},
        {platform::kCGEventRightMouseUp, platform::kCGEventRightMouseDown},
        {platform::kCGEventOtherMouseUp, platform::kCGEventOtherMouseDown}};
    for (const auto& entry : simulated.events->posted()) {
        const auto& event = entry.event;
        ASSERT_TRUE(std::isfinite(event.location.x) && std::isfinite(event.location.y));
        ASSERT_GE(event.location.x, 0);
        ASSERT_LE(event.location.x, 1920);
        ASSERT_GE(event.location.y, 0);
        ASSERT_LE(event.location.y, 1080);
        if (auto up = downOfUp.find(event.type); up != downOfUp.end()) {
            buttonDown[up->second] = false;
        } else {
            for (const auto& [upType, downType] : downOfUp) {
                if (event.type == downType) buttonDown[downType] = true;
            }
        }
    }
    for (const auto& [type, down] : buttonDown) EXPECT_FALSE(down) << "button event " << type;
}

INSTANTIATE_TEST_SUITE_P(Touchscreens, RandomReportsTest,
                         ::testing::Values("3m_0596_0500.rdesc.txt", "LG_1fd2_0064.rdesc.txt",
                                           "ActionStar_2101_1011.rdesc.txt",
                                           "Egalax_capacitive_0eef_7224.rdesc.txt",
                                           "n_trig_1b96_0c03.rdesc.txt",
                                           "elan_04f3_016f.rdesc.txt"),
                         [](const auto& c) {
                             std::string name = c.param;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace mivu::test
