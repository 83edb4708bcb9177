// The display picker and "Identify" over the displays of a real Xorg with the dummy driver: each
// output carries an EDID of its own (maker, product name, native timing, size), and the model
// reads them through the X11 display facility. The windows themselves stay on the tests' Xvfb.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/Services.h"
#include "platform/linux/X11Displays.h"
#include "support/EdidBlock.h"
#include "support/XServer.h"
#include "ui/DigitizerMappingView.h"

namespace mivu::test {
namespace {

using ui::DigitizerMappingView;

// Two monitors of one model without serial numbers side by side, the first the primary one, and
// a larger monitor of another maker right of them.
const EdidSpec kDell{"DEL", 0xA0C4, 0, "DELL U2415", 1920, 1200, 518, 324};
const EdidSpec kLG{"GSM", 0x5B09, 0x0001E4C2, "LG QHD", 2560, 1440, 597, 336};

class DisplayPickerOnXorgTest : public UiTest {
  protected:
    static void SetUpTestSuite() {
        QDir().mkpath(MIVU_SCREENSHOT_DIR);
        std::string why;
        server_ = XServer::start({.kind = XServer::Kind::XorgDummy}, &why).release();
        ASSERT_TRUE(server_) << why;
        ASSERT_EQ(xrandr({"--newmode", "2560x1440", "241.50", "2560", "2608", "2640", "2720",
                          "1440", "1443", "1448", "1481", "+hsync", "-vsync"}),
                  0);
        for (const char* output : {"DUMMY0", "DUMMY1"}) xrandr({"--addmode", output, "1920x1200"});
        xrandr({"--addmode", "DUMMY2", "2560x1440"});
        ASSERT_EQ(xrandr({"--output", "DUMMY0", "--mode", "1920x1200", "--pos", "0x0", "--primary",
                          "--output", "DUMMY1", "--mode", "1920x1200", "--pos", "1920x0",
                          "--output", "DUMMY2", "--mode", "2560x1440", "--pos", "3840x0"}),
                  0)
            << server_->log();
        xrandr({});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static int xrandr(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xrandr");
        return server_->run(arguments);
    }

    void SetUp() override {
        ASSERT_TRUE(server_);
        connection = platform::linux::X11Connection::open(server_->display());
        ASSERT_TRUE(connection);
        facility = std::make_shared<platform::linux::X11DisplayFacility>(connection, sim.runLoop);
        for (const auto& output : facility->readOutputs()) {
            writeEdid(output.id, output.name == "DUMMY2" ? makeEdid(kLG) : makeEdid(kDell));
        }
        platform::services().displays = facility;
        createModel();
        ASSERT_EQ(model->connectedScreens.get().size(), 3u);
        connectTouchscreen(kLocation, "Mivu Touch 24");
        connectTouchscreen(kOtherLocation, "Mivu Touch 24");
        makeView();
        dropWindows = [this] { view.reset(); };
    }

    void writeEdid(platform::DisplayID output, const std::vector<uint8_t>& edid) {
        xcb_randr_change_output_property(connection->get(), output, connection->atom("EDID"),
                                         XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                         static_cast<uint32_t>(edid.size()), edid.data());
        connection->sync();
    }
    void makeView() {
        view = std::make_unique<DigitizerMappingView>(*model, nullptr);
        view->resize(720, view->sizeHint().height());
        view->show();
        settle();
    }
    QComboBox* displayPicker(LocationID location) {
        return view->findChild<QComboBox*>(DigitizerMappingView::displayPickerName(location));
    }

    static inline XServer* server_ = nullptr;
    std::shared_ptr<platform::linux::X11Connection> connection;
    std::shared_ptr<platform::linux::X11DisplayFacility> facility;
    std::unique_ptr<DigitizerMappingView> view;
};

TEST_F(DisplayPickerOnXorgTest, ItemsNameEachDisplayWithItsPortSizePlaceAndThePrimary) {
    QComboBox* picker = displayPicker(kLocation);
    ASSERT_NE(picker, nullptr);
    std::vector<QString> items;
    for (int index = 0; index < picker->count(); ++index) {
        items.push_back(
            picker->itemData(index, DigitizerMappingView::kDisplayDescriptionRole).toString());
    }
    EXPECT_THAT(items, ::testing::ElementsAre(
                           "1. DELL U2415 (DUMMY0) \u2014 1920 \u00D7 1200 at 0, 0, primary",
                           "2. DELL U2415 (DUMMY1) \u2014 1920 \u00D7 1200 at 1920, 0",
                           "3. LG QHD (DUMMY2) \u2014 2560 \u00D7 1440 at 3840, 0"));
    // The closed picker names the display; the open list is wide enough for every description.
    EXPECT_EQ(picker->currentText(), "1. DELL U2415 (DUMMY0)");
    EXPECT_GE(picker->view()->minimumWidth(), picker->fontMetrics().horizontalAdvance(items[2]));
    // The twins share a UUID; the port tells them apart.
    const auto& screens = model->connectedScreens.get();
    EXPECT_EQ(screens[0]->uuid, screens[1]->uuid);
    EXPECT_NE(screens[0]->uuid, screens[2]->uuid);
    EXPECT_EQ(screens[2]->nativeResolution, (platform::Size{2560, 1440}));

    // The picture of the open picker for the README.
    picker->showPopup();
    ASSERT_TRUE(waitFor([&] { return picker->view()->isVisible(); }));
    QImage picture = view->grab().toImage();
    QImage list = picker->view()->window()->grab().toImage();
    QImage both(std::max(picture.width(), list.width() + 40), picture.height() + list.height() + 8,
                QImage::Format_RGB32);
    both.fill(view->palette().color(QPalette::Window));
    QPainter painter(&both);
    painter.drawImage(0, 0, picture);
    painter.drawImage(40, picture.height() + 8, list);
    painter.end();
    picker->hidePopup();
    EXPECT_TRUE(both.save(QStringLiteral(MIVU_SCREENSHOT_DIR "/display-picker.png"), "PNG"));
}

TEST_F(DisplayPickerOnXorgTest, TheSecondTwinStaysChosenAcrossARestart) {
    QComboBox* picker = displayPicker(kLocation);
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    settle();
    const auto second = model->connectedScreens.get().at(1);
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, second->id);
    EXPECT_EQ(model->digitizerConfigs.get().at(kLocation).screenConnector, "DUMMY1");

    view.reset();
    createModel();
    connectTouchscreen(kLocation, "Mivu Touch 24");
    makeView();
    EXPECT_EQ(model->resolvedMapping(kLocation).screen->id, second->id);
    EXPECT_EQ(displayPicker(kLocation)->currentIndex(), 1);
}

TEST_F(DisplayPickerOnXorgTest, IdentifyPutsEachNumberInTheMiddleOfItsOutput) {
    auto* identify = view->findChild<QPushButton*>(DigitizerMappingView::identifyButtonName());
    ASSERT_NE(identify, nullptr);
    QTest::mouseClick(identify, Qt::LeftButton);
    const auto& windows = view->displayNumbers().windows();
    ASSERT_EQ(windows.size(), 3u);
    // 35 % of each output's height, centred on the output's CRTC.
    const QRect expected[] = {
        {750, 390, 420, 420}, {1920 + 750, 390, 420, 420}, {3840 + 1028, 468, 504, 504}};
    const QRect outputs[] = {{0, 0, 1920, 1200}, {1920, 0, 1920, 1200}, {3840, 0, 2560, 1440}};
    // The picture for the README: the outputs side by side, a fifth of their size, each with
    // its number window where it shows.
    QImage desk(6400 / 5, 1440 / 5, QImage::Format_RGB32);
    desk.fill(QColor(236, 236, 236));
    QPainter painter(&desk);
    for (size_t index = 0; index < windows.size(); ++index) {
        EXPECT_EQ(windows[index]->geometry(), expected[index]) << index;
        EXPECT_EQ(windows[index]->findChild<QLabel*>("number")->text(), QString::number(index + 1));
        QRect output(outputs[index].topLeft() / 5, outputs[index].size() / 5);
        painter.fillRect(output.adjusted(2, 2, -2, -2), QColor(70, 110, 160));
        QRect place(expected[index].topLeft() / 5, expected[index].size() / 5);
        painter.drawImage(place, windows[index]->grab().toImage());
    }
    painter.end();
    EXPECT_TRUE(desk.save(QStringLiteral(MIVU_SCREENSHOT_DIR "/identify-numbers.png"), "PNG"));
    sim.runLoop->advance(ui::DisplayNumbers::kShowSeconds);
    EXPECT_TRUE(view->displayNumbers().windows().empty());
}

}  // namespace
}  // namespace mivu::test
