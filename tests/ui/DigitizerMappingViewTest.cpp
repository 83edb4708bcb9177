#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "UiFixture.h"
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
                    ::testing::ElementsAre("Display 1", "Display 2"));
        auto resolved = model->resolvedMapping(location).screen;
        ASSERT_TRUE(resolved);
        EXPECT_EQ(displayPicker(location)->currentData().toString().toStdString(), *resolved->uuid);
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
    EXPECT_EQ(displayPicker(kLocation)->currentText(), "Display 2");
    EXPECT_EQ(displayPicker(kOtherLocation)->currentText(), "Display 1");
    // Unplugged and plugged again, the touchscreen keeps its display.
    disconnectTouchscreen(kLocation);
    settle();
    EXPECT_EQ(displayPicker(kLocation), nullptr);
    connectTouchscreen(kLocation, "Mivu Touch 24");
    settle();
    EXPECT_EQ(displayPicker(kLocation)->currentText(), "Display 2");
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
    EXPECT_THAT(items(displayPicker(kLocation)), ::testing::ElementsAre("Display 1"));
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

}  // namespace
}  // namespace mivu::test
