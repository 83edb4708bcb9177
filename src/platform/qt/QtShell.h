#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Shell.h"

namespace mivu::platform::qt {

// The application shell on Qt Widgets: the status item is a QSystemTrayIcon (a StatusNotifierItem
// where the desktop runs a watcher, an XEmbed icon in a system tray otherwise), menus are QMenus
// with their key equivalents shown with Ctrl, alerts are QMessageBoxes. Needs a QApplication.
class QtShellFacility final : public ShellFacility {
  public:
    // `bundleInfo` answers bundleInfoString(); `iconDirectory` holds one "<symbol name>.svg" per
    // status symbol (a Qt resource path such as ":/icons" works).
    QtShellFacility(std::shared_ptr<RunLoop> runLoop, std::map<std::string, std::string> bundleInfo,
                    std::string iconDirectory);
    ~QtShellFacility() override;

    std::shared_ptr<Menu> createMenu() override;
    std::shared_ptr<StatusItem> createStatusItem() override;
    bool isStatusAreaAvailable() const override;
    void setAccessoryActivationPolicy() override;
    int runModal(const Alert& alert) override;
    std::optional<std::string> bundleInfoString(const std::string& key) const override;
    void stopEventLoop() override;
    void setTerminationRequestHandler(std::function<void()> handler) override;

    // The system asks the application to quit (a signal, the session ending): the handler runs
    // on the next turn of the run loop.
    void requestTermination();

  private:
    std::shared_ptr<RunLoop> runLoop_;
    std::map<std::string, std::string> bundleInfo_;
    std::string iconDirectory_;
    std::function<void()> terminationRequestHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivu::platform::qt
