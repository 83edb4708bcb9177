#include "app/Application.h"

#include <cstdio>
#include <cstdlib>

#include "log/LogFile.h"
#include "platform/Services.h"

namespace mivu {

namespace {
Application* gApplication = nullptr;
}

Application::Application(StartOptions options) {
    if (gApplication) {
        std::fputs("a second Application in one process\n", stderr);
        std::abort();
    }
    gApplication = this;
    if (options.logSetUp) setUpLogFile();
    LaunchOptions launch;
    launch.shellSteps = options.shellSteps;
    launch.userInterface = std::move(options.userInterface);
    launch.terminate = [this] { terminate(); };
    delegate_ = std::make_unique<AppDelegate>(std::move(launch));
    auto& os = platform::services();
    os.shell->setAccessoryActivationPolicy();
    os.shell->setTerminationRequestHandler([this] { terminate(); });
    std::weak_ptr<bool> alive = alive_;
    os.runLoop->post([this, alive] {
        if (alive.lock() && !terminated_) delegate_->applicationDidFinishLaunching();
    });
}

Application::~Application() {
    *alive_ = false;
    if (platform::isInstalled()) platform::services().shell->setTerminationRequestHandler({});
    delegate_.reset();
    gApplication = nullptr;
}

Application* Application::shared() {
    return gApplication;
}

void Application::terminate() {
    if (terminated_) return;
    terminated_ = true;
    delegate_->applicationWillTerminate();
    platform::services().shell->stopEventLoop();
}

}  // namespace mivu
