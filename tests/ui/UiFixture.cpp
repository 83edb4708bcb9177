/*
 * Runs UI tests on one private X server and one QApplication for the whole program, with a model
 * on simulated platform objects for each test. gServer and gApplication are filled and emptied by
 * the environment's SetUp() and TearDown(), so the static helpers, which use gServer unchecked,
 * work only between the two. The touchscreen helpers use the model unchecked too, so createModel()
 * must come before them. settle() and waitFor() then let queued work reach the windows.
 */
#include "UiFixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <cstdlib>

#include "input/HIDTouchscreenManager.h"
#include "support/XServer.h"

namespace mivu::test {

namespace {

std::unique_ptr<XServer> gServer;
std::unique_ptr<QApplication> gApplication;
// QApplication keeps references to argc and argv, so they must live as long as it does.
int gArgc = 1;
char gName[] = "mivu_ui_tests";
char* gArgv[] = {gName, nullptr};

// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtDisplayEnvironment);

}  // namespace

void QtDisplayEnvironment::SetUp() {
    XServer::Options options;
    options.windowManager = true;
    std::string why;
    gServer = XServer::start(options, &why);
    ASSERT_TRUE(gServer) << why;
    // The environment must be set before QApplication is constructed, since Qt picks its platform
    // plugin and display there.
    setenv("DISPLAY", gServer->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A fixed scale and no desktop theme, so sizes in pixels are what the tests expect.
    setenv("QT_SCALE_FACTOR", "1", 1);
    unsetenv("QT_QPA_PLATFORMTHEME");
    gApplication = std::make_unique<QApplication>(gArgc, gArgv);
}

void QtDisplayEnvironment::TearDown() {
    // The application goes first, while the server it is connected to still runs.
    gApplication.reset();
    gServer.reset();
}

const std::string& QtDisplayEnvironment::display() {
    return gServer->display();
}

int QtDisplayEnvironment::startClient(const std::vector<std::string>& argv) {
    return gServer->startClient(argv);
}

void QtDisplayEnvironment::stopClient(int pid) {
    gServer->stopClient(pid);
}

int QtDisplayEnvironment::run(const std::vector<std::string>& argv) {
    return gServer->run(argv);
}

UiTest::UiTest() {
    sim.shell->bundleInfo["CFBundleShortVersionString"] = "0.1.0";
}

UiTest::~UiTest() = default;

void UiTest::TearDown() {
    if (dropWindows) dropWindows();
    // Work queued by the closing windows runs while the model still exists.
    settle();
    model.reset();
    CloseHIDManager();
    gSeizeTouchDevices = false;
    gTouchManager = nullptr;
}

void UiTest::createModel() {
    // Destroys the old model before the new one is built; assignment alone would let both exist
    // for a moment.
    model.reset();
    model = std::make_unique<Tapora>();
}

void UiTest::attachDisplays(int count) {
    std::vector<platform::sim::SimDisplay> displays;
    for (int index = 0; index < count; ++index) {
        // IDs start at 1 and origins step by the width: a count of 3 gives displays 1, 2 and 3 at
        // x = 0, 1920 and 3840.
        auto display = platform::sim::SimDisplayFacility::display(
            static_cast<platform::DisplayID>(index + 1), {1920.0 * index, 0}, {1920, 1080}, 1080);
        display.uuid = "UUID-" + std::to_string(index + 1);
        display.physicalSize = {527, 296};
        display.productName = platform::DisplayProductName("Display " + std::to_string(index + 1));
        display.screenName = "Display " + std::to_string(index + 1);
        displays.push_back(display);
    }
    sim.displays->setDisplays(displays);
    sim.runLoop->runPending();
}

void UiTest::connectTouchscreen(LocationID locationID, const std::string& productName) {
    // The USB entry goes in before the model hears of the device, so a lookup made during the
    // connection can find it.
    sim.usbRegistry->entries->push_back(platform::sim::SimUSBRegistryFacility::device(
        locationID, productName, 0x0eef, 0x0001, 0x0100, std::nullopt));
    model->touchscreenDidConnectWithLocationID(locationID);
}

void UiTest::disconnectTouchscreen(LocationID locationID) {
    model->touchscreenDidDisconnectWithLocationID(locationID);
}

void UiTest::settle() {
    // One pass can queue work for the next, so a few turns are made; a longer chain needs
    // waitFor().
    for (int turn = 0; turn < 3; ++turn) {
        sim.runLoop->runPending();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool UiTest::waitFor(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so a condition met by the last pass counts even if the deadline has passed.
    return done();
}

}  // namespace mivu::test
