#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "HidrawFixture.h"
#include "platform/linux/RegistryObjects.h"
#include "platform/linux/UsbRegistryFacility.h"

namespace mivu::platform::linux::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Optional;

// An LG touchscreen whose one interface carries a touch screen and a mouse collection, which the
// kernel gave an input device and event node each.
class RegistryObjectsTest : public HidrawFixture {
  protected:
    void SetUp() override {
        lg = plugLG();
        start();
        device = HidrawFixture::device(lg.hidraw);
        ASSERT_TRUE(device);
    }
    std::vector<std::string> syspathsOf(const std::vector<RegistryObject>& objects) const {
        std::vector<std::string> paths;
        for (RegistryObject object : objects) {
            paths.push_back(syspathOfRegistryObject(object).value_or("?"));
        }
        return paths;
    }

    UsbRegistryFacility registry;
    MockedInterface lg;
    std::shared_ptr<HidrawDevice> device;
};

TEST_F(RegistryObjectsTest, ServiceOfAnInterfaceIsItsHidDeviceAndCarriesItsServiceID) {
    RegistryObject service = device->service();
    ASSERT_NE(service, 0u);
    EXPECT_THAT(syspathOfRegistryObject(service), Optional(lg.hidSyspath));
    EXPECT_THAT(registry.registryEntryID(service), Optional(device->serviceID()));
    EXPECT_EQ(device->service(), service) << "one handle per object";
}

TEST_F(RegistryObjectsTest, DescendantsAreTheHidrawNodeAndEachInputDeviceBeforeItsEventNode) {
    auto descendants = registry.descendants(device->service());
    ASSERT_TRUE(descendants);
    std::vector<std::string> expected{lg.hidrawSyspath};
    for (const auto& event : lg.evdevSyspaths) {
        expected.push_back(event.substr(0, event.rfind('/')));
        expected.push_back(event);
    }
    EXPECT_THAT(syspathsOf(*descendants), ElementsAreArray(expected));
}

TEST_F(RegistryObjectsTest, EvdevNodeCarriesTheEntryIDOfItsDescendant) {
    auto descendants = registry.descendants(device->service());
    ASSERT_TRUE(descendants);
    std::vector<uint64_t> ids;
    for (RegistryObject object : *descendants) {
        ids.push_back(registry.registryEntryID(object).value_or(0));
    }
    ASSERT_EQ(lg.evdev.size(), 2u);
    for (size_t i = 0; i < lg.evdev.size(); ++i) {
        auto id = registryEntryIDOfEvdevNode(lg.evdev[i]);
        ASSERT_TRUE(id) << lg.evdev[i];
        EXPECT_EQ(*id, registryEntryIDOfSyspath(lg.evdevSyspaths[i]));
        EXPECT_THAT(ids, Contains(*id));
    }
    EXPECT_NE(registryEntryIDOfEvdevNode(lg.evdev[0]), registryEntryIDOfEvdevNode(lg.evdev[1]));
}

TEST_F(RegistryObjectsTest, PathThatNamesNoKnownCharacterDeviceHasNoEntryID) {
    EXPECT_EQ(registryEntryIDOfEvdevNode("/dev/input/event99"), std::nullopt);
    EXPECT_EQ(registryEntryIDOfEvdevNode(""), std::nullopt);
}

TEST_F(RegistryObjectsTest, UnknownHandleHasNeitherEntryIDNorDescendants) {
    for (RegistryObject unknown : {RegistryObject{0}, RegistryObject{0xFFFFFFFF}}) {
        EXPECT_EQ(registry.registryEntryID(unknown), std::nullopt) << unknown;
        EXPECT_EQ(registry.descendants(unknown), std::nullopt) << unknown;
    }
}

TEST_F(RegistryObjectsTest, VanishedDeviceKeepsItsHandleButHasNoEntryIDDescendantsOrNodes) {
    RegistryObject service = device->service();
    bed.remove(lg.hidSyspath.substr(0, lg.hidSyspath.rfind('/')));
    ASSERT_TRUE(waitFor([&] { return device->isGone(); }));
    EXPECT_EQ(device->service(), service);
    EXPECT_EQ(registry.registryEntryID(service), std::nullopt);
    EXPECT_EQ(registry.descendants(service), std::nullopt);
    EXPECT_EQ(registryEntryIDOfEvdevNode(lg.evdev[0]), std::nullopt);
}

TEST(RegistryObjectTable, HandlesAreStableAndDistinctPerSyspath) {
    RegistryObject a = registryObjectOfSyspath("/sys/devices/test/a");
    RegistryObject b = registryObjectOfSyspath("/sys/devices/test/b");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(registryObjectOfSyspath("/sys/devices/test/a"), a);
    EXPECT_EQ(registryObjectOfSyspath(""), 0u);
    EXPECT_THAT(syspathOfRegistryObject(b), Optional(std::string("/sys/devices/test/b")));
    EXPECT_EQ(syspathOfRegistryObject(0), std::nullopt);
}

}  // namespace
}  // namespace mivu::platform::linux::test
