#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace mivu::desktop {

// One running application per user: autostart and a manual start must not give two readers of
// the same touchscreen, or every tap would click twice. The first instance holds a lock file and
// listens on a local socket, both in the user's runtime directory; a later start finds the lock
// taken, asks the running instance to show its settings window and ends. A second lock beside
// the settings file catches an instance of another session in the same home (another runtime
// directory), whose display mappings the last to quit would otherwise overwrite.
class SingleInstance {
  public:
    // `directory` holds the lock and the socket (the runtime directory, private to the user);
    // `settingsDirectory`, when given, the second lock (created when missing).
    explicit SingleInstance(QString directory, QString settingsDirectory = {});
    ~SingleInstance();

    // True when this process is now the one instance. Otherwise the running instance was told
    // to show its settings window (as far as it answered within a few seconds), or it runs in
    // another session and could not be told. Needs no application object, so it can run
    // before anything else.
    bool claim();
    // After a failed claim(): the line that says why this start ends.
    std::string refusal() const;
    // In the one instance, once the application object exists: listens for later starts and
    // calls `handler` each time one asks for the settings window.
    void listen(std::function<void()> handler);

    // The directory for the lock and the socket: $XDG_RUNTIME_DIR, else a per-user directory
    // under the temporary directory created private to the user.
    static QString defaultDirectory();

  private:
    bool claimRuntimeLock();
    bool claimSettingsLock();
    bool notifyRunningInstance();

    QString directory_;
    QLockFile lock_;
    QString settingsDirectory_;
    std::unique_ptr<QLockFile> settingsLock_;
    bool runsInAnotherSession_ = false;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> handler_;
};

}  // namespace mivu::desktop
