#include "support/QtTestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>

namespace mivu::test {

void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "mivu-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool runQtUntil(const std::function<bool()>& condition, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > static_cast<qint64>(seconds * 1000)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

OpenedFiles::OpenedFiles() {
    QDesktopServices::setUrlHandler("file", this, "open");
}

OpenedFiles::~OpenedFiles() {
    QDesktopServices::unsetUrlHandler("file");
}

void OpenedFiles::open(const QUrl& url) {
    paths << url.toLocalFile();
}

}  // namespace mivu::test
