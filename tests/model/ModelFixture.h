#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/HIDTouchscreenManager.h"
#include "model/Tapora.h"
#include "platform/sim/SimPlatform.h"
#include "support/TemporaryHome.h"

namespace mivu::test {

// The model on the simulated platform in a temporary home, with an empty settings store and no
// displays until a test gives them. The input module's state is process-wide; every test ends with
// it reset.
class ModelTest : public ::testing::Test {
  protected:
    static constexpr LocationID kLocation = 0x01100000;
    static constexpr LocationID kOtherLocation = 0x01200000;

    void TearDown() override {
        model.reset();
        CloseHIDManager();
        gSeizeTouchDevices = false;
        gTouchManager = nullptr;
    }

    // A new model, as at a launch of the program; the previous one goes first.
    void createModel() {
        model.reset();
        model = std::make_unique<Tapora>();
    }

    // A 1920 x 1080 display `index` places from the left, with an id and a UUID.
    static platform::sim::SimDisplay display(platform::DisplayID id, std::string uuid,
                                             int index = 0) {
        auto result =
            platform::sim::SimDisplayFacility::display(id, {1920.0 * index, 0}, {1920, 1080}, 1080);
        result.uuid = std::move(uuid);
        result.physicalSize = {527, 296};
        return result;
    }

    // Changes the displays and delivers the change notification.
    void setDisplays(std::vector<platform::sim::SimDisplay> displays) {
        sim.displays->setDisplays(std::move(displays));
        sim.runLoop->runPending();
    }

    void seedMappingText(const std::string& text) {
        sim.settingsStorage->seed("digitizerConfigs",
                                  platform::SettingsData(text.begin(), text.end()));
    }

    std::optional<std::string> storedMappingText() const {
        auto stored = sim.settingsStorage->value("digitizerConfigs");
        if (!stored) return std::nullopt;
        const auto* data = std::get_if<platform::SettingsData>(&*stored);
        if (!data) return std::nullopt;
        return std::string(data->begin(), data->end());
    }

    std::vector<uint64_t> connectedScreenIDs() const {
        std::vector<uint64_t> ids;
        for (const auto& screen : model->connectedScreens.get()) ids.push_back(screen->id);
        return ids;
    }

    // What the model logs lands in it, never in the user's own log.
    TemporaryHome home;
    platform::sim::SimPlatform sim;
    std::unique_ptr<Tapora> model;
};

}  // namespace mivu::test
