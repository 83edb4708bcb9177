#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace mivu::desktop {

namespace {
constexpr auto kShowSettings = "show-settings\n";
constexpr int kAnswerMilliseconds = 3000;
}  // namespace

SingleInstance::SingleInstance(QString directory, QString settingsDirectory)
    : directory_(std::move(directory)),
      lock_(directory_ + QStringLiteral("/mivutouch.lock")),
      settingsDirectory_(std::move(settingsDirectory)) {
    // A lock whose owner is gone counts as free at once; a live owner keeps it however old.
    lock_.setStaleLockTime(0);
    if (!settingsDirectory_.isEmpty()) {
        settingsLock_ =
            std::make_unique<QLockFile>(settingsDirectory_ + QStringLiteral("/mivutouch.lock"));
        settingsLock_->setStaleLockTime(0);
    }
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QString SingleInstance::defaultDirectory() {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime;
    QString own = QDir::tempPath() + QStringLiteral("/mivutouch-") + qEnvironmentVariable("USER");
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

bool SingleInstance::claim() {
    if (!claimRuntimeLock()) return false;
    if (claimSettingsLock()) return true;
    lock_.unlock();
    return false;
}

std::string SingleInstance::refusal() const {
    if (!runsInAnotherSession_)
        return "mivutouch: already running; its settings window was asked for";
    return "mivutouch: already running in another session of this user (" +
           settingsLock_->fileName().toStdString() + "); quit it there first";
}

bool SingleInstance::claimRuntimeLock() {
    if (lock_.tryLock(0)) return true;
    return !notifyRunningInstance() && lock_.tryLock(0);
}

// Its socket is in the other session's runtime directory, out of reach: that instance cannot be
// asked for its window.
bool SingleInstance::claimSettingsLock() {
    if (!settingsLock_) return true;
    QDir().mkpath(settingsDirectory_);
    if (settingsLock_->tryLock(0)) return true;
    runsInAnotherSession_ = settingsLock_->error() == QLockFile::LockFailedError;
    // A home where no lock can be made (read-only) is no reason not to run.
    return !runsInAnotherSession_;
}

void SingleInstance::listen(std::function<void()> handler) {
    handler_ = std::move(handler);
    QString socket = directory_ + QStringLiteral("/mivutouch.socket");
    // The lock is ours, so a socket left here belongs to an instance that is gone.
    QLocalServer::removeServer(socket);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (!peer->canReadLine()) return;
                if (peer->readLine(64) == kShowSettings && handler_) handler_();
                peer->disconnectFromServer();
            });
        }
    });
    server_->listen(socket);
}

// The running instance may still be starting: its socket is tried until the deadline.
bool SingleInstance::notifyRunningInstance() {
    QDeadlineTimer deadline(kAnswerMilliseconds);
    QString socketPath = directory_ + QStringLiteral("/mivutouch.socket");
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(200)) {
            socket.write(kShowSettings);
            socket.waitForBytesWritten(500);
            socket.waitForDisconnected(500);
            return true;
        }
        // The owner of the lock may have gone meanwhile; then this start takes over.
        if (lock_.tryLock(0)) {
            lock_.unlock();
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

}  // namespace mivu::desktop
