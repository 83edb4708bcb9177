#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/hid/Recording.h"
#include "support/TestData.h"
#include "ui/DigitizerMappingView.h"
#include "ui/ElidedLabel.h"

namespace mivu::test {
namespace {

using ui::DigitizerMappingView;

// Two touchscreens and two displays, the view in a window of its own.
class DigitizerMappingViewTest : public UiTest {
  protected:
    DigitizerMappingViewTest() {
        attachDisplays(2);
        createModel();
        connectTouchscreen(kLocation, "Mivu Touch 24");
        connectTouchscreen(kOtherLocation, "Mivu Touch 32");
        view = std::make_unique<DigitizerMappingView>(
            *model, [this](std::shared_ptr<PXMScreen> screen, std::optional<LocationID> digitizer) {
                tests.push_back(
                    {screen ? std::optional<uint64_t>(screen->id) : std::nullopt, digitizer});
            });
        view->resize(600, 300);
        view->show();
        settle();
        dropWindows = [this] { view.reset(); };
    }

    QComboBox* displayPicker(LocationID locationID) {
        return view->findChild<QComboBox*>(DigitizerMappingView::displayPickerName(locationID));
    }
    QComboBox* rotationPicker(LocationID locationID) {
        return view->findChild<QComboBox*>(DigitizerMappingView::rotationPickerName(locationID));
    }
    QPushButton* testButton(LocationID locationID) {
        return view->findChild<QPushButton*>(DigitizerMappingView::testButtonName(locationID));
    }
    std::vector<QString> items(QComboBox* picker) {
        std::vector<QString> texts;
        for (int index = 0; index < picker->count(); ++index)
            texts.push_back(picker->itemText(index));
        return texts;
    }
    // What the open list shows of each item.
    std::vector<QString> descriptions(QComboBox* picker) {
        std::vector<QString> texts;
        for (int index = 0; index < picker->count(); ++index) {
            texts.push_back(
                picker->itemData(index, DigitizerMappingView::kDisplayDescriptionRole).toString());
        }
        return texts;
    }
    // The class has no meta-object of its own, so findChildren cannot tell it from a QLabel.
    std::vector<ui::ElidedLabel*> elidedLabels() {
        std::vector<ui::ElidedLabel*> found;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (auto* elided = dynamic_cast<ui::ElidedLabel*>(label)) found.push_back(elided);
        }
        return found;
    }
    void choose(QComboBox* picker, int index) {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        settle();
    }

    struct Test {
        std::optional<uint64_t> screen;
        std::optional<LocationID> digitizer;
        bool operator==(const Test&) const = default;
    };
    std::unique_ptr<DigitizerMappingView> view;
    std::vector<Test> tests;
};

TEST_F(DigitizerMappingViewTest, OneBlockPerTouchscreenWithLocationNameAndTheResolvedDisplay) {
    for (LocationID location : {kLocation, kOtherLocation}) {
        ASSERT_NE(displayPicker(location), nullptr);
        EXPECT_THAT(items(displayPicker(location)),
                    ::testing::ElementsAre("1. Display 1", "2. Display 2"));
        EXPECT_THAT(descriptions(displayPicker(location)),
                    ::testing::ElementsAre("1. Display 1 \u2014 1920 \u00D7 1080 at 0, 0, primary",
                                           "2. Display 2 \u2014 1920 \u00D7 1080 at 1920, 0"));
        auto resolved = model->resolvedMapping(location).screen;
        ASSERT_TRUE(resolved);
        EXPECT_EQ(displayPicker(location)->currentData().toULongLong(), resolved->id);
        EXPECT_EQ(rotationPicker(location), nullptr);
    }
    std::vector<QString> texts;
    for (QLabel* label : view->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_THAT(texts, ::testing::IsSupersetOf({QString("0x01100000"), QString("0x01200000")}));
    std::vector<QString> names;
    for (auto* label : elidedLabels()) names.push_back(label->fullText());
    EXPECT_THAT(names, ::testing::ElementsAre("Mivu Touch 24", "Mivu Touch 32"));
}

TEST_F(DigitizerMappingViewTest, ChoosingADisplayGoesToTheModelAndTheStoreAtOnce) {
    choose(displayPicker(kOtherLocation), 0);
    choose(displayPicker(kLocation), 1);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, 2u);
    EXPECT_EQ(model->resolvedMapping(kOtherLocation).screen->id, 1u);
    EXPECT_TRUE(sim.settingsStorage->value("digitizerConfigs"));
    // The rebuilt pickers show the choices.
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), 1);
    EXPECT_EQ(displayPicker(kOtherLocation)->currentIndex(), 0);
    // Unplugged and plugged again, the touchscreen keeps its display.
    disconnectTouchscreen(kLocation);
    settle();
    EXPECT_EQ(displayPicker(kLocation), nullptr);
    connectTouchscreen(kLocation, "Mivu Touch 24");
    settle();
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), 1);
}

TEST_F(DigitizerMappingViewTest, RotationPickerWithTheSettingOrANonZeroRotation) {
    model->areAdditionalDigitizerRotationSettingsVisible = true;
    settle();
    ASSERT_NE(rotationPicker(kLocation), nullptr);
    EXPECT_THAT(items(rotationPicker(kLocation)),
                ::testing::ElementsAre("0\u00B0", "90\u00B0", "180\u00B0", "270\u00B0"));
    choose(rotationPicker(kLocation), 1);
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation).additionalRotation, 90);
    // With the setting off, only the rotated touchscreen keeps its picker.
    model->areAdditionalDigitizerRotationSettingsVisible = false;
    settle();
    ASSERT_NE(rotationPicker(kLocation), nullptr);
    EXPECT_EQ(rotationPicker(kLocation)->currentText(), "90\u00B0");
    EXPECT_EQ(rotationPicker(kOtherLocation), nullptr);
}

TEST_F(DigitizerMappingViewTest, RotationOutsideTheFourSelectsNothing) {
    model->setRotation(45, kLocation);
    settle();
    ASSERT_NE(rotationPicker(kLocation), nullptr);
    EXPECT_EQ(rotationPicker(kLocation)->currentIndex(), -1);
    choose(rotationPicker(kLocation), 3);
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation).additionalRotation, 270);
}

TEST_F(DigitizerMappingViewTest, TestOpensTheOverlayOnTheResolvedDisplay) {
    choose(displayPicker(kOtherLocation), 1);
    QTest::mouseClick(testButton(kOtherLocation), Qt::LeftButton);
    EXPECT_THAT(tests, ::testing::ElementsAre(Test{2, kOtherLocation}));
}

TEST_F(DigitizerMappingViewTest, HotUnplugAndDisplaysGoingAway) {
    disconnectTouchscreen(kOtherLocation);
    settle();
    EXPECT_EQ(displayPicker(kOtherLocation), nullptr);
    ASSERT_NE(displayPicker(kLocation), nullptr);
    attachDisplays(1);
    settle();
    EXPECT_EQ(displayPicker(kLocation)->count(), 1);
    attachDisplays(0);
    settle();
    EXPECT_EQ(displayPicker(kLocation)->count(), 0);
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), -1);
    QTest::mouseClick(testButton(kLocation), Qt::LeftButton);
    EXPECT_THAT(tests, ::testing::ElementsAre(Test{std::nullopt, kLocation}));
    disconnectTouchscreen(kLocation);
    settle();
    EXPECT_NE(view->findChild<QWidget*>("placeholder"), nullptr);
    EXPECT_EQ(view->findChildren<QComboBox*>().size(), 0);
}

TEST_F(DigitizerMappingViewTest, KeyboardChoiceKeepsTheFocusAcrossTheRebuild) {
    view->activateWindow();
    QComboBox* picker = displayPicker(kLocation);
    picker->setFocus();
    ASSERT_TRUE(waitFor([&] { return picker->hasFocus(); }));
    int before = picker->currentIndex();
    QTest::keyClick(picker, before == 0 ? Qt::Key_Down : Qt::Key_Up);
    settle();
    QComboBox* rebuilt = displayPicker(kLocation);
    EXPECT_NE(rebuilt->currentIndex(), before);
    EXPECT_TRUE(rebuilt->hasFocus());
}

TEST_F(DigitizerMappingViewTest, LongNameIsShortenedInTheMiddleAndThePickersKeepTheirSize) {
    disconnectTouchscreen(kOtherLocation);
    // Another product at the same place.
    sim.usbRegistry->entries->clear();
    connectTouchscreen(kOtherLocation,
                       "A Touchscreen With A Product Name Far Too Long For Any Row Of The View");
    settle();
    view->resize(420, 300);
    settle();
    ui::ElidedLabel* name = nullptr;
    for (auto* label : elidedLabels()) {
        if (label->fullText().startsWith("A Touchscreen")) name = label;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().contains(QStringLiteral("\u2026")));
    EXPECT_TRUE(name->text().startsWith("A "));
    EXPECT_TRUE(name->text().endsWith("View"));
    EXPECT_GE(displayPicker(kOtherLocation)->width(),
              displayPicker(kOtherLocation)->sizeHint().width());
}

struct ItemTextCase {
    const char* name;
    std::string screenName;
    std::optional<std::string> connector;
    platform::Rect frame;
    bool primary;
    QString expected;
};

TEST(DisplayItemTextTest, NumberNamePortSizePlaceAndPrimary) {
    const ItemTextCase cases[] = {
        {"PortBesideTheName",
         "DELL U2415",
         "DP-2",
         {{1920, 0}, {1920, 1200}},
         false,
         "2. DELL U2415 (DP-2) \u2014 1920 \u00D7 1200 at 1920, 0"},
        {"NameThatIsThePort",
         "DUMMY1",
         "DUMMY1",
         {{0, 0}, {2560, 1440}},
         true,
         "2. DUMMY1 \u2014 2560 \u00D7 1440 at 0, 0, primary"},
        // Origin y is the negative of the top edge: this display sits above the primary one.
        {"AboveThePrimary",
         "Color LCD",
         std::nullopt,
         {{-300, 1024}, {1280, 1024}},
         false,
         "2. Color LCD \u2014 1280 \u00D7 1024 at -300, -1024"},
        {"WithoutAPictureOfItsOwn", "Projector", "HDMI-1", {}, false, "2. Projector (HDMI-1)"},
    };
    for (const auto& each : cases) {
        PXMScreen screen;
        screen.name = each.screenName;
        screen.connectorName = each.connector;
        screen.frame = each.frame;
        screen.isPrimary = each.primary;
        EXPECT_EQ(DigitizerMappingView::displayItemText(2, screen), each.expected) << each.name;
    }
}

// Two monitors of one model without serial numbers share their name and UUID.
TEST_F(DigitizerMappingViewTest, ChoosingTheSecondOfTwoIdenticalDisplaysMapsToIt) {
    auto twin = [](platform::DisplayID id, int index, const char* connector) {
        auto display =
            platform::sim::SimDisplayFacility::display(id, {1920.0 * index, 0}, {1920, 1080}, 1080);
        display.uuid = "UUID-TWIN";
        display.screenName = "DELL U2415";
        display.connectorName = connector;
        return display;
    };
    sim.displays->setDisplays({twin(1, 0, "DP-1"), twin(2, 1, "DP-2")});
    settle();
    EXPECT_THAT(items(displayPicker(kLocation)),
                ::testing::ElementsAre("1. DELL U2415 (DP-1)", "2. DELL U2415 (DP-2)"));
    EXPECT_THAT(
        descriptions(displayPicker(kLocation)),
        ::testing::ElementsAre("1. DELL U2415 (DP-1) \u2014 1920 \u00D7 1080 at 0, 0, primary",
                               "2. DELL U2415 (DP-2) \u2014 1920 \u00D7 1080 at 1920, 0"));
    choose(displayPicker(kLocation), 1);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, 2u);
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), 1);
    choose(displayPicker(kLocation), 0);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, 1u);
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), 0);
}

TEST_F(DigitizerMappingViewTest, IdentifyShowsEachDisplaysNumberOnItForThreeSeconds) {
    auto* identify = view->findChild<QPushButton*>(DigitizerMappingView::identifyButtonName());
    ASSERT_NE(identify, nullptr);
    QTest::mouseClick(identify, Qt::LeftButton);
    const auto& windows = view->displayNumbers().windows();
    ASSERT_EQ(windows.size(), 2u);
    // A square of 35 % of the shorter side in the middle of each 1920 x 1080 display.
    EXPECT_EQ(windows[0]->geometry(), QRect(771, 351, 378, 378));
    EXPECT_EQ(windows[1]->geometry(), QRect(1920 + 771, 351, 378, 378));
    for (size_t index = 0; index < windows.size(); ++index) {
        EXPECT_TRUE(windows[index]->isVisible());
        auto* number = windows[index]->findChild<QLabel*>("number");
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text(), QString::number(index + 1));
    }
    sim.runLoop->advance(2.9);
    EXPECT_EQ(view->displayNumbers().windows().size(), 2u);
    sim.runLoop->advance(0.2);
    EXPECT_TRUE(view->displayNumbers().windows().empty());
}

TEST_F(DigitizerMappingViewTest, IdentifyAgainShowsTheNumbersThreeSecondsFromThen) {
    auto* identify = view->findChild<QPushButton*>(DigitizerMappingView::identifyButtonName());
    QTest::mouseClick(identify, Qt::LeftButton);
    sim.runLoop->advance(2);
    QTest::mouseClick(identify, Qt::LeftButton);
    sim.runLoop->advance(2);
    EXPECT_EQ(view->displayNumbers().windows().size(), 2u);
    sim.runLoop->advance(1.1);
    EXPECT_TRUE(view->displayNumbers().windows().empty());
}

TEST_F(DigitizerMappingViewTest, AMirrorSharesTheNumberWindowOfItsDisplay) {
    auto screen = [](std::string name, platform::Rect frame) {
        auto result = std::make_shared<PXMScreen>();
        result->name = std::move(name);
        result->frame = frame;
        return result;
    };
    ui::DisplayNumbers numbers;
    numbers.show({screen("Monitor", {{0, 0}, {1920, 1080}}),
                  screen("Panel", {{1920, 0}, {1280, 800}}),
                  screen("Projector", {{0, 0}, {1920, 1080}}), screen("Asleep", {})});
    ASSERT_EQ(numbers.windows().size(), 2u);
    EXPECT_EQ(numbers.windows()[0]->findChild<QLabel*>("number")->text(), "1 = 3");
    EXPECT_EQ(numbers.windows()[0]->findChild<QLabel*>("name")->text(), "Monitor = Projector");
    EXPECT_EQ(numbers.windows()[1]->findChild<QLabel*>("number")->text(), "2");
    EXPECT_EQ(numbers.windows()[1]->geometry(), QRect(1920 + 500, 260, 280, 280));
}

TEST_F(DigitizerMappingViewTest, TabOrderFollowsTheRowsFromTopToBottom) {
    model->areAdditionalDigitizerRotationSettingsVisible = true;
    settle();
    std::vector<QWidget*> expected = {
        view->findChild<QPushButton*>(DigitizerMappingView::identifyButtonName())};
    for (LocationID location : {kLocation, kOtherLocation}) {
        expected.insert(expected.end(),
                        {testButton(location), rotationPicker(location), displayPicker(location)});
    }
    for (QWidget* widget : expected) ASSERT_NE(widget, nullptr);
    std::vector<QWidget*> chain;
    QWidget* widget = expected.front();
    do {
        if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != expected.front() && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

// Two touchscreens on the simulated bus play a recording made by mivutouch-synth: a finger rests
// on the first for half a second, then on the second.
class TouchedBlockTest : public UiTest {
  protected:
    void SetUp() override {
        attachDisplays(1);
        createModel();
        auto recording = platform::hid::parseRecording(
            readFile(dataPath("recordings/two-touchscreens-in-turn.txt")));
        ASSERT_TRUE(recording.ok()) << recording.error();
        ASSERT_EQ(recording->devices.size(), 2u);
        const LocationID locations[] = {kLocation, kOtherLocation};
        for (size_t index = 0; index < 2; ++index) {
            const auto& recorded = recording->devices[index];
            platform::sim::SimDeviceProperties properties;
            properties.locationID = locations[index];
            properties.product = recorded.name;
            auto device = sim.hid->plugNew(recorded.descriptor, properties);
            ASSERT_TRUE(device.ok()) << device.error();
            devices.push_back(*device);
            recordings.push_back(recorded);
        }
        model->touchManager->start();
        view = std::make_unique<DigitizerMappingView>(*model, nullptr);
        view->show();
        settle();
        dropWindows = [this] { view.reset(); };
        ASSERT_NE(view->findChild<QWidget*>(DigitizerMappingView::blockName(kLocation)), nullptr);
        ASSERT_NE(view->findChild<QWidget*>(DigitizerMappingView::blockName(kOtherLocation)),
                  nullptr);
        start = sim.runLoop->now();
        for (size_t index = 0; index < 2; ++index) {
            devices[index]->scheduleRecording(recordings[index], start);
        }
    }
    // The engine stops before the model goes, as at the application's end.
    void TearDown() override {
        if (model) model->touchManager->stop();
        UiTest::TearDown();
    }
    // Moves the virtual clock to `time` seconds after the recording started.
    void at(double time) {
        sim.runLoop->advance(start + time - sim.runLoop->now());
        settle();
    }

    std::vector<std::shared_ptr<platform::sim::SimHIDDevice>> devices;
    std::vector<platform::hid::RecordedDevice> recordings;
    std::unique_ptr<DigitizerMappingView> view;
    double start = 0;
};

TEST_F(TouchedBlockTest, TheBlockOfTheTouchedTouchscreenLightsWhileItIsTouched) {
    struct Moment {
        double time;
        bool firstLit, secondLit;
    };
    // The first finger rests from 0.1 s to 0.6 s, the second from 1.6 s to 2.1 s.
    const Moment moments[] = {
        {0.05, false, false}, {0.3, true, false},  {1.0, false, false},
        {1.9, false, true},   {2.5, false, false},
    };
    for (const auto& moment : moments) {
        at(moment.time);
        EXPECT_EQ(view->isBlockLit(kLocation), moment.firstLit) << moment.time;
        EXPECT_EQ(view->isBlockLit(kOtherLocation), moment.secondLit) << moment.time;
    }
}

}  // namespace
}  // namespace mivu::test
