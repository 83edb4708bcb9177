#include "platform/Services.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/SimRunLoop.h"

namespace mivu::platform {
namespace {

class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Services installed;
        installed.runLoop = runLoop;
        install(installed);
    }
    void TearDown() override { uninstall(); }

    std::shared_ptr<sim::SimRunLoop> runLoop = std::make_shared<sim::SimRunLoop>();
};

TEST_F(ServicesTest, AnInstalledFacilityIsTheOneGiven) {
    EXPECT_EQ(services().runLoop.shared(), runLoop);
    std::shared_ptr<RunLoop> held = services().runLoop;
    EXPECT_EQ(held, runLoop);
    EXPECT_TRUE(services().runLoop);
    EXPECT_FALSE(services().displays);
}

TEST_F(ServicesTest, UsingAFacilityThatIsNotInstalledNamesIt) {
    EXPECT_DEATH(services().displays->onlineDisplays(),
                 "platform facility \"displays\" used but not installed");
    EXPECT_DEATH(services().settings->registerDefaults({}),
                 "platform facility \"settings\" used but not installed");
}

// A process that ends with std::exit destroys the installed services but no local copy of them:
// installing moves the facilities, so the installed set alone holds them.
TEST(ServicesInstallTest, InstallingMovesTheFacilities) {
    auto runLoop = std::make_shared<sim::SimRunLoop>();
    Services local;
    local.runLoop = runLoop;
    install(std::move(local));
    EXPECT_EQ(runLoop.use_count(), 2);
    uninstall();
    EXPECT_EQ(runLoop.use_count(), 1);
}

TEST(ServicesBeforeInstallTest, AbortsSayingSo) {
    EXPECT_DEATH(services(), "platform services used before install");
}

}  // namespace
}  // namespace mivu::platform
