#pragma once

#include <memory>

#include "app/AppDelegate.h"
#include "app/UserInterface.h"

namespace mivu {

// The installed application's own steps are the log file's set-up (standard output sent into
// it), the login item at the first launch and the updater. The replay tool and most tests start
// the core without them (core()), so that their output and their end stay their own.
struct StartOptions {
    bool logSetUp = true;
    // The login item and the updater.
    bool shellSteps = true;
    std::shared_ptr<UserInterface> userInterface;

    static StartOptions core() {
        StartOptions options;
        options.logSetUp = false;
        options.shellSteps = false;
        return options;
    }
};

// The composition root: starts the system on the installed platform services in the order of a
// launch. Construction sets up the log, creates the one application delegate, makes the
// application an accessory and queues the delegate's launch on the main run loop; running that
// loop is the caller's (the platform's event loop, or the simulated clock). One per process.
class Application {
  public:
    explicit Application(StartOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The running application, or null.
    static Application* shared();

    AppDelegate& delegate() { return *delegate_; }
    // The application's terminate: the delegate saves and stops, then the event loop ends.
    // Only the first call does anything.
    void terminate();
    bool isTerminated() const { return terminated_; }

  private:
    std::unique_ptr<AppDelegate> delegate_;
    bool terminated_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivu
