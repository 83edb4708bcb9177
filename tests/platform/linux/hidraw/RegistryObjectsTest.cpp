#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HidrawFixture.h"
#include "platform/linux/RegistryObjects.h"

namespace mivu::platform::linux::test {
namespace {

class RegistryObjectsTest : public HidrawFixture {};

TEST_F(RegistryObjectsTest, EvdevNodeGivesTheEntryIDOfItsUdevDevice) {
    auto threeM = plug3M();
    const auto& touch = threeM.interfaces[0];
    ASSERT_EQ(touch.evdev.size(), 2u);
    for (size_t i = 0; i < touch.evdev.size(); ++i) {
        EXPECT_EQ(registryEntryIDOfEvdevNode(touch.evdev[i]),
                  registryEntryIDOfSyspath(touch.evdevSyspaths[i]))
            << touch.evdev[i];
    }
}

TEST_F(RegistryObjectsTest, PathThatNamesNoKnownCharacterDeviceHasNoEntryID) {
    plug3M();
    EXPECT_EQ(registryEntryIDOfEvdevNode("/dev/input/event99"), std::nullopt);
    EXPECT_EQ(registryEntryIDOfEvdevNode(""), std::nullopt);
}

}  // namespace
}  // namespace mivu::platform::linux::test
