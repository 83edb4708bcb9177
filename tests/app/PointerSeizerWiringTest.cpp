#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "mouse_interface/MouseInterfaceDevice.h"
#include "mouse_interface/NativeEventFilter.h"
#include "mouse_interface/PointerSeizer.h"

namespace mivu::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr platform::RegistryObject kMouseService = 0x2101;
constexpr uint64_t kMouseServiceID = 0x100002101;
const std::string kSeized = "muisdeel van touchscreen overgenomen (LocationID 17825792)";

class PointerSeizerWiringTest : public AppTest {
  protected:
    // The touchscreen's own mouse interface, beside its digitizer interface at the same location.
    std::shared_ptr<platform::sim::SimHIDDevice> plugMouseInterface() {
        platform::sim::SimDeviceProperties properties;
        properties.locationID = kLocation;
        properties.service = kMouseService;
        properties.serviceID = kMouseServiceID;
        sim.usbRegistry->entryIDs[kMouseService] = kMouseServiceID;
        auto device = sim.hid->plugNew(threeMMouseInterface(), properties);
        EXPECT_TRUE(device.ok());
        sim.runLoop->runPending();
        return device ? *device : nullptr;
    }
    PointerSeizer& seizer() { return *delegate().pointerSeizer; }
    // Launches with "Touch aan" off, a setting the store does not keep.
    void launchWithTouchOff() {
        application = std::make_unique<Application>(StartOptions::core());
        delegate().model->isPublishingMouseEventsEnabled = false;
        sim.runLoop->runPending();
    }
};

TEST_F(PointerSeizerWiringTest, TheFilterStartsAtLaunchAndIsHandedToTheSeizer) {
    launch();
    EXPECT_EQ(sim.eventTap->tapsCreated(), 1);
    EXPECT_THAT(logMessages(),
                ElementsAre("start v0.1.0, toegankelijkheid=false, invoermonitoring=ja, "
                            "exclusief=true",
                            "filter: actief"));
    EXPECT_EQ(seizer().eventFilter().lock(), delegate().eventFilter);
    EXPECT_NE(delegate().eventFilter, nullptr);
}

TEST_F(PointerSeizerWiringTest, TheSeizerReceivesTheModelsSettingsOnTheMainQueue) {
    sim.settingsStorage->setValue("isScrollingWithOneFingerEnabled", false);
    sim.settingsStorage->setValue("holdDuration", 0.6);
    sim.settingsStorage->setValue("isCursorReturnEnabled", false);
    launchWithTouchOff();
    EXPECT_EQ(delegate().observers.size(), 7u);
    EXPECT_FALSE(seizer().isTranslationEnabled);
    EXPECT_FALSE(seizer().isScrollEnabled);
    EXPECT_DOUBLE_EQ(seizer().holdDuration, 0.6);
    EXPECT_FALSE(seizer().isCursorReturnEnabled);
    EXPECT_TRUE(seizer().isActive);

    Tapora& model = *delegate().model;
    model.isPublishingMouseEventsEnabled = true;
    model.isScrollingWithOneFingerEnabled = true;
    model.holdDuration = 0.4;
    model.isCursorReturnEnabled = true;
    model.isExclusiveAccessEnabled = false;
    // Nothing arrives before the main queue runs.
    EXPECT_FALSE(seizer().isTranslationEnabled);
    EXPECT_FALSE(seizer().isScrollEnabled);
    EXPECT_DOUBLE_EQ(seizer().holdDuration, 0.6);
    EXPECT_FALSE(seizer().isCursorReturnEnabled);
    EXPECT_TRUE(seizer().isActive);

    sim.runLoop->runPending();
    EXPECT_TRUE(seizer().isTranslationEnabled);
    EXPECT_TRUE(seizer().isScrollEnabled);
    EXPECT_DOUBLE_EQ(seizer().holdDuration, 0.4);
    EXPECT_TRUE(seizer().isCursorReturnEnabled);
    EXPECT_FALSE(seizer().isActive);
}

// Notes the seizer's settings at the moment it starts, which is when it creates its managers.
class ManagerCreationWitness final : public platform::HIDFacility {
  public:
    explicit ManagerCreationWitness(std::shared_ptr<platform::HIDFacility> hid)
        : hid_(std::move(hid)) {}
    std::unique_ptr<platform::HIDManager> createManager() override {
        if (onCreate) onCreate();
        return hid_->createManager();
    }
    platform::HIDAccess checkAccess() const override { return hid_->checkAccess(); }
    bool requestAccess() override { return hid_->requestAccess(); }
    std::function<void()> onCreate;

  private:
    std::shared_ptr<platform::HIDFacility> hid_;
};

struct SeizerSettings {
    bool isTranslationEnabled;
    bool isScrollEnabled;
    double holdDuration;
    bool isCursorReturnEnabled;
    bool operator==(const SeizerSettings&) const = default;
};

// The exclusive-access switch is the last subscription: when its first delivery starts the
// seizer, the other settings have arrived already.
TEST_F(PointerSeizerWiringTest, TheSeizerStartsWithTheSettingsDeliveredBeforeIt) {
    sim.settingsStorage->setValue("isScrollingWithOneFingerEnabled", false);
    sim.settingsStorage->setValue("holdDuration", 0.7);
    sim.settingsStorage->setValue("isCursorReturnEnabled", false);
    auto witness = std::make_shared<ManagerCreationWitness>(sim.hid);
    std::vector<SeizerSettings> atStart;
    witness->onCreate = [this, &atStart] {
        if (!application) return;
        const PointerSeizer& seizer = *application->delegate().pointerSeizer;
        if (seizer.isActive) {
            atStart.push_back({seizer.isTranslationEnabled, seizer.isScrollEnabled,
                               seizer.holdDuration, seizer.isCursorReturnEnabled});
        }
    };
    platform::services().hid = witness;
    launchWithTouchOff();
    // Two managers, both made at the start.
    EXPECT_THAT(atStart, ElementsAre(SeizerSettings{false, false, 0.7, false},
                                     SeizerSettings{false, false, 0.7, false}));
}

TEST_F(PointerSeizerWiringTest, ExclusiveAccessSeizesTheMouseInterfaceAndSwitchingItOffReleasesIt) {
    auto touchscreen = plugTouchscreen();
    auto mouse = plugMouseInterface();
    launch();
    EXPECT_TRUE(seizer().isActive);
    EXPECT_TRUE(mouse->isSeized());
    EXPECT_THAT(logMessages(), Contains(kSeized));
    EXPECT_THAT(delegate().eventFilter->blockedSenders,
                Contains(static_cast<int64_t>(kMouseServiceID)));

    delegate().model->isExclusiveAccessEnabled = false;
    sim.runLoop->runPending();
    EXPECT_FALSE(seizer().isActive);
    EXPECT_FALSE(mouse->isSeized());
    // The touch engine seized the digitizer interface too; the seizer's managers held it open.
    EXPECT_FALSE(touchscreen->isSeized());
    EXPECT_THAT(delegate().eventFilter->blockedSenders, IsEmpty());

    delegate().model->isExclusiveAccessEnabled = true;
    sim.runLoop->runPending();
    EXPECT_TRUE(mouse->isSeized());
}

TEST_F(PointerSeizerWiringTest, WithExclusiveAccessOffNothingIsSeizedAtLaunch) {
    sim.settingsStorage->setValue("isExclusiveAccessEnabled", false);
    plugTouchscreen();
    auto mouse = plugMouseInterface();
    launch();
    EXPECT_FALSE(seizer().isActive);
    EXPECT_FALSE(mouse->isSeized());
    EXPECT_THAT(logMessages(), Not(Contains(kSeized)));
}

TEST_F(PointerSeizerWiringTest, TheRotationSourceReadsTheWorkingMappingByThe32BitLocation) {
    launch();
    auto rotation = seizer().extraRotationForLocation;
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation(kLocation), 0.0);

    DigitizerConfig config;
    config.additionalRotation = 90;
    delegate().model->digitizerConfigs = DigitizerConfigs{{kLocation, config}};
    const int64_t wide = (int64_t{0x7} << 32) | kLocation;
    EXPECT_EQ(rotation(kLocation), 90.0);
    EXPECT_EQ(rotation(wide), 90.0);
    EXPECT_EQ(rotation(kLocation + 1), 0.0);

    auto kept = delegate().pointerSeizer;
    dropApplication();
    EXPECT_EQ(kept->extraRotationForLocation(kLocation), 0.0);
}

TEST_F(PointerSeizerWiringTest, TheScreenSourceGivesTheResolvedDisplayByThe32BitLocation) {
    launch();
    auto screenFor = seizer().screenForLocation;
    ASSERT_TRUE(screenFor);
    auto expected = delegate().model->resolvedMapping(kLocation).screen;
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(screenFor(kLocation), expected);
    EXPECT_EQ(screenFor((int64_t{1} << 40) | kLocation), expected);

    sim.displays->setDisplays({});
    delegate().model->screenParametersDidChange();
    EXPECT_EQ(screenFor(kLocation), nullptr);

    sim.displays->setDisplays({platform::sim::SimDisplayFacility::typicalDisplay()});
    delegate().model->screenParametersDidChange();
    auto kept = delegate().pointerSeizer;
    dropApplication();
    EXPECT_EQ(kept->screenForLocation(kLocation), nullptr);
}

}  // namespace
}  // namespace mivu::test
