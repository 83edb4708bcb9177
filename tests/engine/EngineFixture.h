#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/PXMTouchDelegate.h"
#include "engine/PXMTouchInputManager.h"
#include "output/PXMCursorUtilities.h"
#include "platform/Services.h"
#include "platform/sim/SimPlatform.h"

namespace mivu::test {

// A delegate that answers with one configurable screen and records what it is told.
class RecordingDelegate : public PXMTouchDelegate {
  public:
    std::shared_ptr<PXMScreen> screen;
    double extraRotation = 0;
    int touchesChanged = 0;
    std::vector<std::string> events;

    void touchesDidChange() override { ++touchesChanged; }
    void touchscreenDidConnectWithLocationID(uint32_t locationID) override {
        events.push_back("connect " + std::to_string(locationID));
    }
    void touchscreenDidDisconnectWithLocationID(uint32_t locationID) override {
        events.push_back("disconnect " + std::to_string(locationID));
    }
    std::shared_ptr<PXMScreen> touchscreenForLocationID(uint32_t) override { return screen; }
    // Gestures without an entry perform nothing.
    std::map<PXMGesture, PXMCursorAction> actions;
    std::vector<PXMGesture> gestures;
    PXMCursorAction actionForGesture(PXMGesture gesture) override {
        gestures.push_back(gesture);
        auto found = actions.find(gesture);
        return found == actions.end() ? PXMCursorActionNone : found->second;
    }
    double digitizerRotationForLocationID(uint32_t) override { return extraRotation; }
};

// A 1920 x 1080 point display, 527 x 296 mm, at the origin.
inline std::shared_ptr<PXMScreen> standardScreen() {
    auto screen = std::make_shared<PXMScreen>();
    screen->id = 1;
    screen->name = "Test Display";
    screen->nativeResolution = {1920, 1080};
    screen->nativePhysicalSize = {527, 296};
    screen->logicalResolution = {1920, 1080};
    screen->frame = {{0, 0}, {1920, 1080}};
    return screen;
}

class EngineTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kLocation = 0x01100000;

    void SetUp() override {
        simPlatform = std::make_unique<platform::sim::SimPlatform>();
        runLoop = simPlatform->runLoop;
        engine = std::make_unique<PXMTouchInputManager>();
        delegate = std::make_shared<RecordingDelegate>();
        delegate->screen = standardScreen();
        engine->delegate = delegate;
        engine->didConnectTouchscreenWithLocationID(kLocation);
        PXMCursorUtilities::resetSharedInstance();
    }
    void TearDown() override {
        engine.reset();
        PXMCursorUtilities::resetSharedInstance();
        simPlatform.reset();
    }

    // One frame of contacts: (contact, x, y, onSurface).
    struct Contact {
        int64_t id;
        double x, y;
        bool onSurface = true;
    };
    void frame(std::initializer_list<Contact> contacts) {
        for (const auto& contact : contacts) {
            engine->updateTouch(contact.id, kLocation, {contact.x, contact.y}, contact.onSurface,
                                true);
        }
        engine->didProcessReportForLocationID(kLocation);
    }

    std::unique_ptr<platform::sim::SimPlatform> simPlatform;
    std::shared_ptr<platform::sim::SimRunLoop> runLoop;
    const std::vector<platform::sim::PostedEvent>& posted() const {
        return simPlatform->events->posted();
    }
    std::vector<uint32_t> postedTypes() const {
        std::vector<uint32_t> types;
        for (const auto& entry : posted()) types.push_back(entry.event.type);
        return types;
    }
    std::unique_ptr<PXMTouchInputManager> engine;
    std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace mivu::test
