#include "DesktopPlatform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QStyleHints>
#include <QUrl>

#include "DesktopSettingsStorage.h"
#include "platform/linux/HidrawFacility.h"
#include "platform/linux/UsbRegistryFacility.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItem.h"

namespace mivu::desktop {

namespace {
// Until the Qt Network facility is installed here, every request fails at once, which the
// updater treats as a failed check.
class NoNetwork final : public platform::NetworkFacility {
  public:
    explicit NoNetwork(std::shared_ptr<platform::RunLoop> runLoop) : runLoop_(std::move(runLoop)) {}
    void dataTask(const platform::HTTPRequest&, DataCompletion completion) override {
        runLoop_->post([completion] {
            platform::DataTaskResult result;
            result.error = platform::NetworkError{"geen netwerk in deze versie"};
            completion(result);
        });
    }
    void downloadTask(const platform::HTTPRequest&, DownloadCompletion completion) override {
        runLoop_->post([completion] {
            platform::DownloadTaskResult result;
            result.error = platform::NetworkError{"geen netwerk in deze versie"};
            completion(result);
        });
    }

  private:
    std::shared_ptr<platform::RunLoop> runLoop_;
};

class QtFiles final : public platform::FileFacility {
  public:
    std::string temporaryDirectory() const override { return QDir::tempPath().toStdString(); }
    bool removeItem(const std::string& path) override {
        return QFile::remove(QString::fromStdString(path));
    }
    bool moveItem(const std::string& from, const std::string& to) override {
        return QFile::rename(QString::fromStdString(from), QString::fromStdString(to));
    }
};

class QtProcesses final : public platform::ProcessFacility {
  public:
    void run(const std::string& executable, const std::vector<std::string>& arguments,
             ExitCompletion completion) override {
        auto* process = new QProcess();
        QStringList list;
        for (const auto& argument : arguments) list << QString::fromStdString(argument);
        QObject::connect(process, &QProcess::finished, process,
                         [process, completion](int code, QProcess::ExitStatus status) {
                             completion(status == QProcess::NormalExit ? std::optional<int>(code)
                                                                       : std::nullopt);
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, completion](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart) return;
                             completion(std::nullopt);
                             process->deleteLater();
                         });
        process->start(QString::fromStdString(executable), list);
    }
    bool openWithDefaultApplication(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
};
}  // namespace

std::unique_ptr<DesktopPlatform> makeDesktopPlatform(std::shared_ptr<platform::RunLoop> runLoop,
                                                     std::shared_ptr<platform::HIDFacility> hid,
                                                     std::string* why) {
    auto connection = platform::linux::X11Connection::open("", why);
    if (!connection) return nullptr;
    connection->attach(runLoop);

    auto desktop = std::make_unique<DesktopPlatform>();
    auto& services = desktop->services;
    services.runLoop = runLoop;
    services.hid = hid ? hid : std::make_shared<platform::linux::HidrawFacility>(runLoop);
    services.displays = std::make_shared<platform::linux::X11DisplayFacility>(connection, runLoop);
    // Qt's interval stands in when the desktop publishes none through XSETTINGS.
    services.events = std::make_shared<platform::linux::X11EventFacility>(
        connection, []() -> std::optional<double> {
            return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
        });
    services.cursor = std::make_shared<platform::linux::X11CursorFacility>(connection);
    services.workspace = std::make_shared<platform::linux::X11WorkspaceFacility>(connection);
    services.settings =
        std::make_shared<platform::SettingsStore>(std::make_shared<DesktopSettingsStorage>());
    services.accessibility = std::make_shared<platform::linux::X11AccessibilityFacility>();
    services.network = std::make_shared<NoNetwork>(runLoop);
    services.files = std::make_shared<QtFiles>();
    services.processes = std::make_shared<QtProcesses>();
    services.usbRegistry = std::make_shared<platform::linux::UsbRegistryFacility>();
    services.loginItem = std::make_shared<platform::linux::XdgLoginItemFacility>(
        QCoreApplication::applicationFilePath().toStdString());
    desktop->shell = std::make_shared<platform::qt::QtShellFacility>(
        runLoop,
        std::map<std::string, std::string>{{"CFBundleShortVersionString", MIVU_VERSION},
                                           {"CFBundleVersion", MIVU_BUILD_NUMBER}},
        ":/icons");
    services.shell = desktop->shell;
    return desktop;
}

}  // namespace mivu::desktop
