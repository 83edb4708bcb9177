#include "DesktopPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>

#include "platform/linux/HidrawFacility.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/UsbRegistryFacility.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Cursor.h"
#include "platform/linux/X11Displays.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11Events.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/qt/QtNetwork.h"
#include "platform/qt/QtProcesses.h"
#include "platform/qt/QtSettingsStorage.h"

namespace mivu::desktop {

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
    // On the connection the events are posted through, so that the tap knows our own events.
    services.eventTap = std::make_shared<platform::linux::X11EventTapFacility>(connection);
    services.cursor = std::make_shared<platform::linux::X11CursorFacility>(connection);
    auto workspace = std::make_shared<platform::linux::X11WorkspaceFacility>(connection);
    services.workspace = workspace;
    services.settings = std::make_shared<platform::SettingsStore>(
        std::make_shared<platform::qt::QtSettingsStorage>());
    services.accessibility = std::make_shared<platform::linux::X11AccessibilityFacility>(workspace);
    services.network = std::make_shared<platform::qt::QtNetworkFacility>();
    services.files = std::make_shared<platform::linux::LinuxFileFacility>();
    services.processes = std::make_shared<platform::qt::QtProcessFacility>();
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
