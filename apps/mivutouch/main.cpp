// mivutouch: the application. Sets up the log, installs the real desktop platform (or, with
// --simulate, a simulated touchscreen playing a recording on the real desktop) and runs the
// application on Qt's event loop until it quits.

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "DesktopPlatform.h"
#include "Simulation.h"
#include "SingleInstance.h"
#include "app/Application.h"
#include "engine/PXMTouchInputManager.h"
#include "log/LogFile.h"
#include "log/MivuLog.h"
#include "mouse_interface/AbsolutePointer.h"
#include "platform/Services.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtSettingsStorage.h"
#include "ui/QtUserInterface.h"

namespace {

const char* kUsage =
    "usage: mivutouch [--trace-pointer] [--trace-gestures]\n"
    "                 [--simulate RECORDING [--start-after SECONDS] [--tail SECONDS]]\n"
    "\n"
    "Runs Mivu Touch, which lets a USB touchscreen drive the pointer of this X11 desktop, as an\n"
    "icon in the system tray. A second start shows the running one's settings window.\n"
    "\n"
    "  --simulate RECORDING  a simulated touchscreen plays RECORDING (hid-recorder format)\n"
    "                        instead of the real touchscreens; everything else is real\n"
    "  --start-after SECONDS the recording starts this long after the launch (default 1)\n"
    "  --tail SECONDS        the application quits this long after the recording (default 2)\n"
    "  --trace-pointer       log every gesture step of a touchscreen's own mouse interface\n"
    "                        (for a bug report)\n"
    "  --trace-gestures      log every step of the touch gestures (for a bug report)\n"
    "  --version             print the version\n"
    "  --help                print this text\n"
    "\n"
    "The log is ~/.local/state/MivuTouch/MivuTouch.log ($XDG_STATE_HOME).\n";

struct Arguments {
    std::optional<std::string> simulate;
    double startAfter = 1;
    double tail = 2;
    bool tracePointer = false;
    bool traceGestures = false;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "mivutouch: %s (see --help)\n", message.c_str());
    return 2;
}

bool parseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0) || value > 86400) return false;
    *seconds = value;
    return true;
}

// Answers an exit status when the arguments end the run (help, version, an error).
std::optional<int> parseArguments(int argc, char** argv, Arguments* arguments) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("mivutouch %s\n", MIVU_VERSION);
            return 0;
        } else if (argument == "--trace-pointer") {
            arguments->tracePointer = true;
        } else if (argument == "--trace-gestures") {
            arguments->traceGestures = true;
        } else if (argument == "--simulate" && hasValue) {
            arguments->simulate = argv[++i];
        } else if (argument == "--start-after" && hasValue) {
            if (!parseSeconds(argv[++i], &arguments->startAfter)) {
                return usageError("--start-after needs seconds");
            }
        } else if (argument == "--tail" && hasValue) {
            if (!parseSeconds(argv[++i], &arguments->tail))
                return usageError("--tail needs seconds");
        } else {
            return usageError("unknown argument " + argument);
        }
    }
    return std::nullopt;
}

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// XTest reaches only X11 clients: under Wayland the pointer of other applications' windows
// cannot be driven. The user is told where they see it, and runs on through XWayland.
void warnAboutWayland(mivu::platform::ShellFacility& shell) {
    mivu::mivuLog(
        "wayland-sessie: de aanwijzer van andere programma's kan niet worden bediend; "
        "log in met een X11-sessie");
    mivu::platform::Alert alert;
    alert.messageText = "Mivu Touch werkt alleen in een X11-sessie";
    alert.informativeText =
        "Deze sessie gebruikt Wayland. Daaronder kan Mivu Touch de aanwijzer van andere "
        "programma's niet bedienen. Meld je af en kies bij het inloggen een X11-sessie (bij GNOME "
        "heet die \u201cGNOME on Xorg\u201d).";
    shell.runModal(alert);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (auto status = parseArguments(argc, argv, &arguments)) return *status;

    // Before anything else, so that a second start neither trims the running one's log nor
    // opens its touchscreens.
    mivu::desktop::SingleInstance instance(
        mivu::desktop::SingleInstance::defaultDirectory(),
        QFileInfo(mivu::platform::qt::QtSettingsStorage::defaultPath()).absolutePath());
    if (!instance.claim()) {
        std::puts(instance.refusal().c_str());
        return 0;
    }

    bool wayland = isWaylandSession();
    // The X11 backends need X11 windows: under Wayland the toolkit runs on XWayland as well.
    if (wayland) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MivuTouch"));
    QApplication::setOrganizationName(QStringLiteral("MivuTouch"));

    auto runLoop = std::make_shared<mivu::platform::qt::QtRunLoop>();
    std::unique_ptr<mivu::desktop::Simulation> simulation;
    if (arguments.simulate) {
        std::string why;
        simulation = mivu::desktop::Simulation::load(*arguments.simulate, runLoop, &why);
        if (!simulation) return usageError(why);
    }
    std::string why;
    auto desktop =
        mivu::desktop::makeDesktopPlatform(runLoop, simulation ? simulation->hid() : nullptr, &why);
    if (!desktop) {
        std::fprintf(stderr, "mivutouch: no X11 display: %s\n", why.c_str());
        return 1;
    }
    mivu::platform::install(desktop->services);
    if (arguments.tracePointer) {
        mivu::AbsolutePointer::setTransitionTrace(
            [](const std::string& line) { mivu::mivuLog(line); });
    }
    if (arguments.traceGestures) {
        mivu::PXMTouchInputManager::setTransitionTrace(
            [](const std::string& line) { mivu::mivuLog(line); });
    }

    mivu::StartOptions startOptions;
    startOptions.userInterface = std::make_shared<mivu::ui::QtUserInterface>();
    mivu::Application application(std::move(startOptions));
    mivu::platform::linux::TerminationSignals terminationSignals(
        runLoop, [shell = desktop->shell] { shell->requestTermination(); });
    instance.listen([&application] { application.delegate().showPreferences(); });
    if (wayland) warnAboutWayland(*desktop->shell);
    if (simulation) {
        double end = simulation->play(arguments.startAfter);
        runLoop->after(end + arguments.tail - runLoop->now(), [&application] {
            mivu::mivuLog("simulatie afgelopen");
            application.terminate();
        });
    }
    int status = QApplication::exec();
    mivu::platform::uninstall();
    return status;
}
