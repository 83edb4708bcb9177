#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "model/DigitizerConfigCoding.h"
#include "support/TemporaryHome.h"

namespace mivu::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr platform::DisplayID kA = 1, kB = 2, kC = 3, kD = 4;

class TaporaMappingTest : public ModelTest {
  protected:
    void attachAB() {
        sim.displays->setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1)});
    }

    std::optional<uint64_t> newestID() const {
        auto newest = model->newestScreen();
        return newest ? std::optional<uint64_t>(newest->id) : std::nullopt;
    }

    std::optional<DigitizerConfigs> storedConfigs() const {
        auto text = storedMappingText();
        return text ? decodeDigitizerConfigs(*text) : std::nullopt;
    }

    int mappingWrites() const {
        const auto& keys = sim.settingsStorage->writtenKeys();
        return static_cast<int>(std::count(keys.begin(), keys.end(), "digitizerConfigs"));
    }
};

// The fallback chain over the displays A (UUID-A) and B (UUID-B), A the newest.
struct ChainCase {
    std::string name;
    bool displaysAttached;
    std::optional<DigitizerConfig> config;  // the working mapping; absent: none
    std::optional<uint64_t> expectedScreen;
    ScreenMatch expectedMatch;
    friend void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaFallbackChainTest : public TaporaMappingTest,
                                public ::testing::WithParamInterface<ChainCase> {};

TEST_P(TaporaFallbackChainTest, ResolvesThroughUUIDThenIDThenNewestThenNothing) {
    const ChainCase& c = GetParam();
    if (c.displaysAttached) attachAB();
    createModel();
    if (c.config) model->digitizerConfigs = DigitizerConfigs{{kLocation, *c.config}};
    ResolvedMapping mapping = model->resolvedMapping(kLocation);
    EXPECT_EQ(mapping.match, c.expectedMatch);
    ASSERT_EQ(mapping.screen != nullptr, c.expectedScreen.has_value());
    if (mapping.screen) {
        EXPECT_EQ(mapping.screen->id, *c.expectedScreen);
    }
    EXPECT_EQ(model->touchscreenForLocationID(kLocation), mapping.screen);
}

const ChainCase kChain[] = {
    {"uuid_wins_over_id", true, DigitizerConfig{kA, "UUID-B", 0}, kB, ScreenMatch::exact},
    {"uuid_alone", true, DigitizerConfig{std::nullopt, "UUID-B", 0}, kB, ScreenMatch::exact},
    {"unknown_uuid_falls_back_to_id", true, DigitizerConfig{kB, "UUID-GONE", 0}, kB,
     ScreenMatch::idFallback},
    {"id_alone", true, DigitizerConfig{kB, std::nullopt, 0}, kB, ScreenMatch::idFallback},
    {"uuid_text_compares_exactly", true, DigitizerConfig{std::nullopt, "uuid-b", 0}, kA,
     ScreenMatch::implicit},
    {"stored_display_detached_follows_the_newest", true, DigitizerConfig{kD, "UUID-D", 0}, kA,
     ScreenMatch::implicit},
    {"default_config_follows_the_newest", true, DigitizerConfig{}, kA, ScreenMatch::implicit},
    {"no_config_follows_the_newest", true, std::nullopt, kA, ScreenMatch::implicit},
    {"no_display_is_unmapped", false, DigitizerConfig{kA, "UUID-A", 0}, std::nullopt,
     ScreenMatch::unmapped},
    {"no_display_and_no_config_is_unmapped", false, std::nullopt, std::nullopt,
     ScreenMatch::unmapped},
};

INSTANTIATE_TEST_SUITE_P(Chain, TaporaFallbackChainTest, ::testing::ValuesIn(kChain),
                         [](const auto& testCase) { return testCase.param.name; });

// Two monitors of one model without serial numbers share a UUID; they hang on DP-1 and DP-2,
// display A (another model) on HDMI-1.
constexpr platform::DisplayID kTwin1 = 11, kTwin2 = 12;

class TaporaTwinDisplaysTest : public TaporaMappingTest {
  protected:
    static platform::sim::SimDisplay on(platform::sim::SimDisplay display, std::string connector) {
        display.connectorName = std::move(connector);
        return display;
    }
    void attachTwins() {
        sim.displays->setDisplays({on(display(kTwin1, "UUID-TWIN", 0), "DP-1"),
                                   on(display(kTwin2, "UUID-TWIN", 1), "DP-2"),
                                   on(display(kA, "UUID-A", 2), "HDMI-1")});
    }
};

struct TwinCase {
    std::string name;
    DigitizerConfig config;
    uint64_t expectedScreen;
    ScreenMatch expectedMatch;
};

TEST_F(TaporaTwinDisplaysTest, TheConnectorBreaksTheTieOnlyAlongsideTheUUID) {
    const TwinCase cases[] = {
        {"second_twin_by_connector", {kTwin1, "UUID-TWIN", 0, "DP-2"}, kTwin2, ScreenMatch::exact},
        {"first_twin_by_connector", {kTwin2, "UUID-TWIN", 0, "DP-1"}, kTwin1, ScreenMatch::exact},
        {"stored_without_connector_takes_the_first",
         {kTwin2, "UUID-TWIN", 0, std::nullopt},
         kTwin1,
         ScreenMatch::exact},
        {"unknown_connector_takes_the_first",
         {kTwin2, "UUID-TWIN", 0, "DP-9"},
         kTwin1,
         ScreenMatch::exact},
        {"connector_of_another_uuid_is_not_a_match",
         {std::nullopt, "UUID-A", 0, "DP-2"},
         kA,
         ScreenMatch::exact},
        {"connector_without_its_uuid_falls_to_the_id",
         {kA, "UUID-GONE", 0, "DP-2"},
         kA,
         ScreenMatch::idFallback},
    };
    attachTwins();
    createModel();
    for (const auto& each : cases) {
        model->digitizerConfigs = DigitizerConfigs{{kLocation, each.config}};
        ResolvedMapping mapping = model->resolvedMapping(kLocation);
        ASSERT_TRUE(mapping.screen) << each.name;
        EXPECT_EQ(mapping.screen->id, each.expectedScreen) << each.name;
        EXPECT_EQ(mapping.match, each.expectedMatch) << each.name;
    }
}

TEST_F(TaporaTwinDisplaysTest, ChoosingTheSecondTwinStoresItsConnectorAndKeepsItAfterARestart) {
    attachTwins();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->assignScreen(model->connectedScreens.get().at(1), kLocation);

    DigitizerConfig expected{kTwin2, "UUID-TWIN", 0, "DP-2"};
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, expected}}));
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, kTwin2);
    // The output ids are the server's and change with it; the UUID and the port stay.
    sim.displays->setDisplays(
        {on(display(21, "UUID-TWIN", 0), "DP-1"), on(display(22, "UUID-TWIN", 1), "DP-2")});
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, 22u);
}

TEST_F(TaporaTwinDisplaysTest, AnImplicitMappingStoresTheConnectorOfTheNewestDisplay) {
    attachTwins();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    setDisplays({on(display(kTwin1, "UUID-TWIN", 0), "DP-1"),
                 on(display(kTwin2, "UUID-TWIN", 1), "DP-2"),
                 on(display(kA, "UUID-A", 2), "HDMI-1"), on(display(kB, "UUID-TWIN", 3), "DP-3")});
    model->setRotation(90, kLocation);
    EXPECT_THAT(storedConfigs(),
                Optional(DigitizerConfigs{{kLocation, {kB, "UUID-TWIN", 90, "DP-3"}}}));
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, kB);
}

TEST_F(TaporaMappingTest, TheFirstDisplayAtLaunchIsTheNewestUntilAnotherIsAttached) {
    attachAB();
    createModel();
    EXPECT_THAT(connectedScreenIDs(), ElementsAre(kA, kB));
    EXPECT_EQ(newestID(), kA);

    setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1), display(kC, "UUID-C", 2)});
    EXPECT_EQ(model->idOfLastAddedScreen, kC);
    EXPECT_EQ(newestID(), kC);

    setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1)});
    EXPECT_EQ(model->idOfLastAddedScreen, kC);  // still names the detached display
    EXPECT_EQ(newestID(), kB);                  // so the last of the list stands in

    setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1), display(kC, "UUID-C", 2)});
    EXPECT_EQ(newestID(), kC);
}

TEST_F(TaporaMappingTest, ADisplayAddedInTheMiddleOfTheListIsTheNewest) {
    attachAB();
    createModel();
    setDisplays({display(kA, "UUID-A", 0), display(kC, "UUID-C", 2), display(kB, "UUID-B", 1)});
    EXPECT_EQ(newestID(), kC);
}

TEST_F(TaporaMappingTest, ReplacingADisplayInOneChangeKeepsTheMemory) {
    attachAB();
    createModel();
    setDisplays({display(kA, "UUID-A", 0), display(kD, "UUID-D", 1)});
    EXPECT_EQ(model->idOfLastAddedScreen, kA);
    EXPECT_EQ(newestID(), kA);
}

TEST_F(TaporaMappingTest, WithoutDisplaysThereIsNoNewestAndNoMemory) {
    createModel();
    EXPECT_THAT(model->connectedScreens.get(), IsEmpty());
    EXPECT_EQ(model->idOfLastAddedScreen, std::nullopt);
    EXPECT_EQ(model->newestScreen(), nullptr);
    setDisplays({display(kB, "UUID-B", 0)});
    EXPECT_EQ(newestID(), kB);
}

TEST_F(TaporaMappingTest, TheModelFollowsDisplayChangesOnlyWhileItLives) {
    createModel();
    model.reset();
    // The notification of this change must find no model to call.
    setDisplays({display(kA, "UUID-A", 0)});
    createModel();
    EXPECT_THAT(connectedScreenIDs(), ElementsAre(kA));
}

TEST_F(TaporaMappingTest, ARotationForAMappingWithoutUUIDStoresTheNewestDisplay) {
    attachAB();
    seedMappingText(R"({"17825792":{"screenID":4,"additionalRotation":0}})");
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    ASSERT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::implicit);

    model->setRotation(90, kLocation);

    DigitizerConfig expected{kA, "UUID-A", 90};
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation), expected);
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, expected}}));
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::exact);
    EXPECT_EQ(model->digitizerRotationForLocationID(kLocation), 90);
}

// A stored UUID is the user's choice of display: while that display is away the touchscreen
// follows the newest one, and a rotation change keeps the choice for when it comes back.
TEST_F(TaporaMappingTest, ARotationForADetachedStoredDisplayKeepsThatDisplay) {
    attachAB();
    seedMappingText(R"({"17825792":{"screenID":4,"screenUUID":"UUID-D","additionalRotation":0}})");
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    ASSERT_EQ(model->resolvedMapping(kLocation).screen->id, kA);

    model->setRotation(90, kLocation);

    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {kD, "UUID-D", 90}}}));
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::implicit);
    setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1), display(kD, "UUID-D", 2)});
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::exact);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, kD);
}

TEST_F(TaporaMappingTest, AssigningADisplayStoresItWithTheRotationKept) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->setRotation(180, kLocation);
    auto screenB = model->connectedScreens.get().at(1);

    model->assignScreen(screenB, kLocation);

    DigitizerConfig expected{kB, "UUID-B", 180};
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation), expected);
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, expected}}));
    EXPECT_EQ(model->resolvedMapping(kLocation).screen, screenB);
}

TEST_F(TaporaMappingTest, AssigningNoDisplayStoresTheDisplayItResolvesToNow) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->assignScreen(model->connectedScreens.get().at(1), kLocation);
    setDisplays({display(kA, "UUID-A", 0), display(kB, "UUID-B", 1), display(kC, "UUID-C", 2)});

    model->assignScreen(nullptr, kLocation);

    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {kC, "UUID-C", 0}}}));
}

TEST_F(TaporaMappingTest, AssigningNoDisplayWithoutAnyDisplayStoresNone) {
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->assignScreen(nullptr, kLocation);
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {}}}));
}

TEST_F(TaporaMappingTest, LocationsWithoutAWorkingMappingAreIgnored) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidDisconnectWithLocationID(kLocation);
    model->assignScreen(model->connectedScreens.get().at(0), kLocation);
    model->setRotation(90, kLocation);
    model->persistMapping(kOtherLocation);
    EXPECT_EQ(mappingWrites(), 0);
    EXPECT_THAT(model->digitizerConfigs.get(), IsEmpty());
}

TEST_F(TaporaMappingTest, PersistingNotifiesEvenWhenNothingChanged) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->persistMapping(kLocation);
    int deliveries = 0;
    auto subscription = model->digitizerConfigs.subscribe([&](const auto&) { ++deliveries; });
    model->persistMapping(kLocation);
    EXPECT_EQ(deliveries, 2);  // the current value at subscription, then the assignment
}

TEST_F(TaporaMappingTest, SavingWritesTheMappingsOfDisconnectedDigitizersToo) {
    attachAB();
    seedMappingText(
        R"({"18874368":{"screenID":2,"screenUUID":"UUID-B","additionalRotation":270}})");
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->setRotation(90, kLocation);
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {kA, "UUID-A", 90}},
                                                           {kOtherLocation, {kB, "UUID-B", 270}}}));
}

TEST_F(TaporaMappingTest, PersistingAllStoresEveryConnectedDigitizerOnceEach) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidConnectWithLocationID(kOtherLocation);
    model->digitizerConfigs =
        DigitizerConfigs{{kLocation, {}}, {kOtherLocation, {std::nullopt, "UUID-B", 90}}};
    sim.settingsStorage->clearHistory();

    model->persistAllDigitizerMappings();

    EXPECT_EQ(mappingWrites(), 2);
    EXPECT_THAT(storedConfigs(),
                Optional(DigitizerConfigs{{kLocation, {kA, "UUID-A", 0}},
                                          {kOtherLocation, {std::nullopt, "UUID-B", 90}}}));
}

TEST_F(TaporaMappingTest, LocationOneIsStoredUnderTheSingleDigitOne) {
    createModel();
    model->touchscreenDidConnectWithLocationID(1);
    model->setRotation(90, 1);
    EXPECT_EQ(storedMappingText(), R"({"1":{"additionalRotation":90.0}})");
    EXPECT_EQ(Digitizer(1, std::nullopt).locationIDString(), "0x00000001");
}

TEST_F(TaporaMappingTest, StoredMappingsApplyWhenTheirDigitizerConnects) {
    attachAB();
    seedMappingText(R"({"17825792":{"screenID":2,"screenUUID":"UUID-B","additionalRotation":90}})");
    createModel();
    EXPECT_THAT(model->digitizerConfigs.get(), IsEmpty());  // not before it connects
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, kB);
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::exact);
    EXPECT_EQ(model->digitizerRotationForLocationID(kLocation), 90);
}

TEST_F(TaporaMappingTest, AMemberWithAnUnusableNameIsDroppedAndTheOthersLoad) {
    attachAB();
    seedMappingText(R"({"desk":{"screenID":1,"additionalRotation":180},
                        "17825792":{"screenID":2,"additionalRotation":90}})");
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation), (DigitizerConfig{kB, std::nullopt, 90}));
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::idFallback);
}

TEST_F(TaporaMappingTest, AConfigurationLackingItsRotationLoadsNothing) {
    attachAB();
    seedMappingText(R"({"17825792":{"screenID":2,"additionalRotation":90},
                        "18874368":{"screenID":2}})");
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation), DigitizerConfig{});
    EXPECT_EQ(model->resolvedMapping(kLocation).match, ScreenMatch::implicit);
}

// A mapping that cannot be written: the others are stored all the same, and the bad one is left
// out and logged once.
struct UnstorableCase {
    std::string name;
    DigitizerConfig config;
    std::string reason;
    friend void PrintTo(const UnstorableCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaUnstorableMappingTest : public TaporaMappingTest,
                                    public ::testing::WithParamInterface<UnstorableCase> {
  protected:
    TemporaryHome home;  // the log lands in it
};

TEST_P(TaporaUnstorableMappingTest, TheOthersAreStoredAndTheBadOneIsLeftOutAndLoggedOnce) {
    attachAB();
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);
    model->touchscreenDidConnectWithLocationID(kOtherLocation);
    model->setRotation(90, kLocation);
    model->digitizerConfigs =
        DigitizerConfigs{{kLocation, model->digitizerConfigs.get().at(kLocation)},
                         {kOtherLocation, GetParam().config}};
    model->persistMapping(kOtherLocation);
    model->setRotation(180, kLocation);
    model->persistAllDigitizerMappings();

    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {kA, "UUID-A", 180}}}));
    std::string log = fileText(home.logPath());
    EXPECT_THAT(log, ::testing::MatchesRegex(
                         "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z koppeling van "
                         "0x01200000 niet opgeslagen: " +
                         GetParam().reason + "\n"));
}

// The mapping built member by member: GCC 12 with optimisation takes the optional members of a
// braced DigitizerConfig inside a braced case for uninitialised (-Wmaybe-uninitialized).
DigitizerConfig mappingTo(platform::DisplayID screen, std::string uuid, double rotation) {
    DigitizerConfig config;
    config.screenID = screen;
    config.screenUUID = std::move(uuid);
    config.additionalRotation = rotation;
    return config;
}

std::vector<UnstorableCase> unstorableCases() {
    return {{"NotANumber", mappingTo(kB, "UUID-B", std::numeric_limits<double>::quiet_NaN()),
             "draaiing is geen eindig getal"},
            {"Infinite", mappingTo(kB, "UUID-B", -std::numeric_limits<double>::infinity()),
             "draaiing is geen eindig getal"},
            {"UUIDNotUTF8", mappingTo(kB, "UUID-\xff", 90), "scherm-UUID is geen UTF-8"}};
}

INSTANTIATE_TEST_SUITE_P(Mappings, TaporaUnstorableMappingTest,
                         ::testing::ValuesIn(unstorableCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// Damaged stored mappings: the program starts normally, the other settings are read, and the
// stored bytes stay as they are until the next save replaces them.
struct DamageCase {
    std::string name;
    platform::SettingsValue stored;
    friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

class TaporaDamagedMappingTest : public TaporaMappingTest,
                                 public ::testing::WithParamInterface<DamageCase> {};

TEST_P(TaporaDamagedMappingTest, StartsWithoutMappingsAndKeepsTheRest) {
    attachAB();
    sim.settingsStorage->seed("digitizerConfigs", GetParam().stored);
    sim.settingsStorage->seed("holdDuration", 0.3);
    sim.settingsStorage->seed("loginItemSetUp", true);
    createModel();
    model->touchscreenDidConnectWithLocationID(kLocation);

    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation), DigitizerConfig{});
    EXPECT_EQ(model->holdDuration.get(), 0.3);
    EXPECT_EQ(sim.settingsStorage->values().at("digitizerConfigs"), GetParam().stored);
    EXPECT_EQ(mappingWrites(), 0);

    model->setRotation(90, kLocation);
    EXPECT_THAT(storedConfigs(), Optional(DigitizerConfigs{{kLocation, {kA, "UUID-A", 90}}}));
    EXPECT_EQ(sim.settingsStorage->values().at("loginItemSetUp"), platform::SettingsValue(true));
}

platform::SettingsData bytes(std::string text) {
    return {text.begin(), text.end()};
}

const DamageCase kDamage[] = {
    {"not_json", bytes("this is not JSON")},
    {"truncated", bytes(R"({"17825792":{"screenID":2,"additionalRo)")},
    {"wrong_kind_inside", bytes(R"({"17825792":{"screenID":"two","additionalRotation":0}})")},
    {"number_out_of_range", bytes(R"({"17825792":{"screenID":-2,"additionalRotation":0}})")},
    {"array", bytes("[1,2,3]")},
    {"empty_data", platform::SettingsData{}},
    {"text_instead_of_data", std::string(R"({"17825792":{"screenID":2,"additionalRotation":90}})")},
    {"number_instead_of_data", int64_t{17825792}},
};

INSTANTIATE_TEST_SUITE_P(Damage, TaporaDamagedMappingTest, ::testing::ValuesIn(kDamage),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace mivu::test
