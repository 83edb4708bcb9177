#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "model/Tapora.h"
#include "platform/sim/SimPlatform.h"
#include "support/TemporaryHome.h"

namespace mivu::test {

// The program's one private X server and the QApplication on it, for every test of the windows.
class QtDisplayEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;
    static const std::string& display();
    // Runs a client on the server until stopClient() (or the end of the program).
    static int startClient(const std::vector<std::string>& argv);
    static void stopClient(int pid);
    // Runs a client on the server to its end; its exit status, -1 when it did not end itself.
    static int run(const std::vector<std::string>& argv);
};

// The model on the simulated platform, shown by windows on the private X server.
class UiTest : public ::testing::Test {
  protected:
    static constexpr LocationID kLocation = 0x01100000;
    static constexpr LocationID kOtherLocation = 0x01200000;

    UiTest();
    ~UiTest() override;

    void createModel();
    // The model's displays: `count` displays of 1920 x 1080 side by side, "Display 1", ...
    void attachDisplays(int count);
    // A touchscreen with its USB description; the engine's report of it to the model.
    void connectTouchscreen(LocationID locationID, const std::string& productName);
    void disconnectTouchscreen(LocationID locationID);

    // Handles what is queued for the windows (rebuilds, repaints) and the simulated run loop.
    void settle();
    // Polls Qt's event loop until `done`, with a deadline of real time.
    bool waitFor(const std::function<bool()>& done, int milliseconds = 5000);

    template <class T>
    static T* findByAccessibleName(QWidget& root, const QString& name) {
        for (T* child : root.findChildren<T*>()) {
            if (child->accessibleName() == name && child->isVisibleTo(&root)) return child;
        }
        return nullptr;
    }

    TemporaryHome home;
    platform::sim::SimPlatform sim;
    std::unique_ptr<Tapora> model;
    // Windows are dropped before the model in TearDown, like the application's.
    std::function<void()> dropWindows;

    void TearDown() override;
};

}  // namespace mivu::test
