#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "model/SettingsTable.h"
#include "ui/DeviceAccessBanner.h"
#include "ui/ExplanationLabel.h"
#include "ui/SettingsWindow.h"

namespace mivu::test {
namespace {

using ui::SettingsWindow;

class SettingsWindowTest : public UiTest {
  protected:
    SettingsWindowTest() {
        createModel();
        window = SettingsWindow::window(*model, [this](auto screen, auto digitizer) {
            testedScreen = screen;
            testedDigitizer = digitizer;
            ++tests;
        });
        dropWindows = [this] { window.reset(); };
    }

    QString title(std::string_view key) {
        return ui::qText(settingsWindowLabels(*findSetting(key)).title);
    }
    QCheckBox* checkBox(std::string_view key) {
        return findByAccessibleName<QCheckBox>(*window, title(key));
    }
    QSlider* slider(std::string_view key) {
        return findByAccessibleName<QSlider>(*window, title(key));
    }
    QComboBox* dragPicker() {
        return findByAccessibleName<QComboBox>(*window, QStringLiteral("On Finger Drag"));
    }
    std::optional<platform::SettingsValue> stored(const std::string& key) {
        return sim.settingsStorage->value(key);
    }

    std::unique_ptr<SettingsWindow> window;
    std::shared_ptr<PXMScreen> testedScreen;
    std::optional<LocationID> testedDigitizer;
    int tests = 0;
};

Published<bool>& flag(Tapora& model, std::string_view key) {
    return model.*(std::get<SettingBinding<bool>>(findSetting(key)->binding).member);
}

class SwitchBindingTest : public SettingsWindowTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(SwitchBindingTest, ClickingSetsThePropertyAndThePropertyMovesTheSwitch) {
    auto& property = flag(*model, GetParam());
    QCheckBox* box = checkBox(GetParam());
    ASSERT_NE(box, nullptr);
    bool before = property.get();
    EXPECT_EQ(box->isChecked(), before);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    EXPECT_EQ(property.get(), !before);
    property = before;
    EXPECT_EQ(box->isChecked(), before);
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, SwitchBindingTest,
                         ::testing::Values("isPublishingMouseEventsEnabled",
                                           "isSecondaryClickEnabled", "isMagnificationEnabled",
                                           "isClickWindowToFrontEnabled", "isCursorReturnEnabled",
                                           "ignoreOriginTouches", "isExclusiveAccessEnabled",
                                           "areAdditionalDigitizerRotationSettingsVisible"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// A slider of the settings table: its steps and a value off every step.
struct SliderCase {
    std::string key;
    std::vector<double> steps;  // every value the slider can take, in order
    double propertyValue;       // set on the model
    int expectedIndex;          // where the slider then stands
};

void PrintTo(const SliderCase& c, std::ostream* out) {
    *out << c.key;
}

class SliderBindingTest : public SettingsWindowTest,
                          public ::testing::WithParamInterface<SliderCase> {};

double propertyValue(Tapora& model, std::string_view key) {
    return std::visit(
        [&](const auto& binding) { return static_cast<double>((model.*(binding.member)).get()); },
        findSetting(key)->binding);
}

void setPropertyValue(Tapora& model, std::string_view key, double value) {
    std::visit(
        [&](const auto& binding) {
            auto& property = model.*(binding.member);
            property = static_cast<std::decay_t<decltype(property.get())>>(value);
        },
        findSetting(key)->binding);
}

TEST_P(SliderBindingTest, TakesOnlyTheStepsBothWays) {
    const SliderCase& c = GetParam();
    QSlider* bar = slider(c.key);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->maximum() - bar->minimum() + 1, static_cast<int>(c.steps.size()));
    for (int index = bar->minimum(); index <= bar->maximum(); ++index) {
        bar->setValue(index);
        EXPECT_NEAR(propertyValue(*model, c.key), c.steps[index], 1e-12) << "step " << index;
    }
    setPropertyValue(*model, c.key, c.propertyValue);
    EXPECT_EQ(bar->value(), c.expectedIndex);
    // The arrow keys move one step.
    bar->setFocus();
    bar->setValue(0);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_NEAR(propertyValue(*model, c.key), c.steps[1], 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    EverySlider, SliderBindingTest,
    ::testing::Values(
        SliderCase{"holdDuration", {0, 0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16}, 0.05, 3},
        SliderCase{"doubleClickDistance", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3, 3},
        SliderCase{"errorResistance", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 7, 7},
        SliderCase{"stationaryThreshold",
                   {0,   0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                    1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0},
                   0.44,
                   4},
        SliderCase{"edgeDeadZone", {0, 5, 10, 15, 20, 25, 30}, 12, 2}),
    [](const ::testing::TestParamInfo<SliderCase>& param) { return param.param.key; });

// The picker stands for two settings: click-on-lift wins over one-finger scrolling.
struct PickerCase {
    std::string name;
    bool clickOnLift;
    bool scrolling;
    QString shown;
};

void PrintTo(const PickerCase& c, std::ostream* out) {
    *out << c.name;
}

class DragPickerTest : public SettingsWindowTest,
                       public ::testing::WithParamInterface<PickerCase> {};

TEST_P(DragPickerTest, ShowsTheDerivedChoice) {
    const PickerCase& c = GetParam();
    model->isScrollingWithOneFingerEnabled = c.scrolling;
    model->isClickOnLiftEnabled = c.clickOnLift;
    EXPECT_EQ(dragPicker()->currentText(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeCases, DragPickerTest,
    ::testing::Values(PickerCase{"both_on", true, true, "Point and Click"},
                      PickerCase{"click_on_lift", true, false, "Point and Click"},
                      PickerCase{"scrolling", false, true, "Scroll"},
                      PickerCase{"neither", false, false, "Move Cursor"}),
    [](const ::testing::TestParamInfo<PickerCase>& param) { return param.param.name; });

TEST_F(SettingsWindowTest, ChoosingInTheDragPickerSetsScrollingFirstThenClickOnLift) {
    model->isScrollingWithOneFingerEnabled = true;
    model->isClickOnLiftEnabled = true;
    std::vector<std::string> order;
    auto a = model->isScrollingWithOneFingerEnabled.subscribe(
        [&](bool on) { order.push_back(std::string("scrolling=") + (on ? "1" : "0")); });
    auto b = model->isClickOnLiftEnabled.subscribe(
        [&](bool on) { order.push_back(std::string("clickOnLift=") + (on ? "1" : "0")); });
    order.clear();
    QComboBox* picker = dragPicker();
    picker->setFocus();
    // Keyboard choice: Scroll is the first item.
    picker->setCurrentIndex(2);
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_THAT(order, ::testing::ElementsAre("scrolling=1", "clickOnLift=0"));
    EXPECT_TRUE(model->isScrollingWithOneFingerEnabled.get());
    EXPECT_FALSE(model->isClickOnLiftEnabled.get());
    emit picker->activated(1);
    EXPECT_FALSE(model->isScrollingWithOneFingerEnabled.get());
    EXPECT_FALSE(model->isClickOnLiftEnabled.get());
    EXPECT_EQ(picker->currentText(), "Move Cursor");
}

TEST_F(SettingsWindowTest, LabelsComeFromTheTableWithTheDescriptionsBelowTheTitles) {
    for (const auto& row : settingsTable()) {
        if (row.key == "isScrollingWithOneFingerEnabled" || row.key == "isClickOnLiftEnabled") {
            continue;  // the drag picker stands for them
        }
        SettingLabels labels = settingsWindowLabels(row);
        bool found = false;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == ui::qText(labels.title)) found = true;
        }
        for (QCheckBox* plain : window->findChildren<QCheckBox*>()) {
            if (plain->text() == ui::qText(labels.title)) found = true;
        }
        EXPECT_TRUE(found) << row.key;
        if (labels.description.empty()) continue;
        found = false;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == ui::qText(labels.description)) found = true;
        }
        EXPECT_TRUE(found) << row.key;
    }
    EXPECT_NE(findByAccessibleName<QCheckBox>(*window, "Muis blijft staan"), nullptr);
}

TEST_F(SettingsWindowTest, EveryControlHasAnAccessibleName) {
    window->makeVisible();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        bool isControl = qobject_cast<QAbstractButton*>(control) ||
                         qobject_cast<QSlider*>(control) || qobject_cast<QComboBox*>(control);
        if (isControl) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
}

TEST_F(SettingsWindowTest, TabReachesEveryControlAndSpaceToggles) {
    window->makeVisible();
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    QCheckBox* exclusive = checkBox("isExclusiveAccessEnabled");
    std::vector<QWidget*> reached;
    QWidget* start = checkBox("isPublishingMouseEventsEnabled");
    start->setFocus();
    for (int press = 0; press < 40 && QApplication::focusWidget() != exclusive; ++press) {
        reached.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), exclusive);
    EXPECT_NE(std::find(reached.begin(), reached.end(), slider("holdDuration")), reached.end());
    EXPECT_NE(std::find(reached.begin(), reached.end(), dragPicker()), reached.end());
    bool before = model->isExclusiveAccessEnabled.get();
    QTest::keyClick(exclusive, Qt::Key_Space);
    EXPECT_EQ(model->isExclusiveAccessEnabled.get(), !before);
}

TEST_F(SettingsWindowTest, WelcomeSectionGoesTheMomentAccessIsGranted) {
    window->makeVisible();
    model->isAccessibilityAccessGranted = false;
    auto* grant = findByAccessibleName<QPushButton>(*window, "Geef toegang");
    ASSERT_NE(grant, nullptr);
    EXPECT_TRUE(grant->isVisible());
    model->isAccessibilityAccessGranted = true;
    EXPECT_FALSE(grant->isVisible());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsWindowTest, GrantButtonAsksClosesSavesAndTakesAccessAsGranted) {
    sim.accessibility->trusted = false;
    model->isAccessibilityAccessGranted = false;
    window->makeVisible();
    model->holdDuration = 0.14;
    int movesBefore = static_cast<int>(sim.events->posted().size());
    QTest::mouseClick(findByAccessibleName<QPushButton>(*window, "Geef toegang"), Qt::LeftButton);
    EXPECT_GT(static_cast<int>(sim.events->posted().size()), movesBefore);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored("holdDuration"), platform::SettingsValue(0.14));
    EXPECT_TRUE(model->isAccessibilityAccessGranted.get());
}

// A change is stored while the window is still open (a quit may come first); closing the
// window saves every setting once more.
TEST_F(SettingsWindowTest, ChangesAreStoredAtOnceAndClosingSavesTheSettings) {
    window->makeVisible();
    model->edgeDeadZone = 25.0;
    model->isMagnificationEnabled = false;
    EXPECT_EQ(stored("edgeDeadZone"), platform::SettingsValue(25.0));
    EXPECT_EQ(stored("isMagnificationEnabled"), platform::SettingsValue(false));
    EXPECT_FALSE(stored("holdDuration"));
    window->close();
    EXPECT_EQ(stored("edgeDeadZone"), platform::SettingsValue(25.0));
    EXPECT_EQ(stored("holdDuration"), platform::SettingsValue(0.1));
}

TEST_F(SettingsWindowTest, ShowingAgainDoesNotRecentre) {
    window->makeVisible();
    QPoint centred = window->frameGeometry().topLeft();
    auto nearCorner = [&] {
        return (window->frameGeometry().topLeft() - QPoint(10, 10)).manhattanLength() < 60;
    };
    window->move(10, 10);
    ASSERT_TRUE(waitFor(nearCorner));
    window->makeVisible();
    settle();
    EXPECT_TRUE(nearCorner()) << "centred again at " << centred.x() << "," << centred.y();
    window->close();
    window->makeVisible();
    EXPECT_FALSE(nearCorner()) << "a window shown anew is centred";
}

TEST_F(SettingsWindowTest, FooterShowsTheVersion) {
    bool found = false;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == "Mivu Touch v0.1.0") found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(SettingsWindowTest, NoVersionLeavesTheLineOut) {
    sim.shell->bundleInfo.clear();
    auto bare = SettingsWindow::window(*model, {});
    for (QLabel* label : bare->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().startsWith("Mivu Touch v")) << label->text().toStdString();
    }
}

TEST_F(SettingsWindowTest, DeviceAccessBannerWhileTheNodesCannotBeRead) {
    auto* banner = window->view()->deviceAccessBanner();
    window->makeVisible();
    EXPECT_FALSE(banner->isVisible());
    sim.hid->setAccess(platform::HIDAccess::Denied);
    window->makeVisible();
    EXPECT_TRUE(banner->isVisible());
    sim.processes->handlers["/usr/bin/pkexec"] = [](const std::vector<std::string>&) { return 0; };
    auto* install = findByAccessibleName<QPushButton>(*window, "Installeer de udev-regel");
    if (!install) GTEST_SKIP() << "the rule is installed on this machine";
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_EQ(sim.processes->runs.size(), 1u);
    const auto& run = sim.processes->runs[0];
    EXPECT_EQ(run.executable, "/usr/bin/pkexec");
    // The rule goes in as an argument of its own: the script never contains it.
    ASSERT_EQ(run.arguments.size(), 5u);
    EXPECT_EQ(run.arguments[0], "/bin/sh");
    EXPECT_EQ(run.arguments[1], "-c");
    EXPECT_EQ(run.arguments[2].find("uaccess"), std::string::npos);
    EXPECT_NE(run.arguments[4].find("TAG+=\"uaccess\""), std::string::npos);
    sim.hid->setAccess(platform::HIDAccess::Granted);
    settle();
    EXPECT_FALSE(banner->isVisible());
}

}  // namespace
}  // namespace mivu::test
