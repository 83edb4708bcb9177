#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>

namespace mivu::test {

// The process's Qt application object, created on first use and kept for the test program.
void ensureQtApplication();

// Runs Qt's event loop until `condition` holds or `seconds` have passed; returns the condition.
bool runQtUntil(const std::function<bool()>& condition, double seconds = 20);

// Takes the files that the desktop would open (QDesktopServices' "file" handler) while it lives,
// so that no test starts a real application.
class OpenedFiles : public QObject {
    Q_OBJECT
  public:
    OpenedFiles();
    ~OpenedFiles() override;
    QStringList paths;

  public slots:
    void open(const QUrl& url);
};

}  // namespace mivu::test
