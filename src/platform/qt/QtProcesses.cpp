#include "platform/qt/QtProcesses.h"

#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace mivu::platform::qt {

void QtProcessFacility::run(const std::string& executable,
                            const std::vector<std::string>& arguments, ExitCompletion completion) {
    auto* process = new QProcess();
    QStringList argumentList;
    for (const auto& argument : arguments) argumentList << QString::fromStdString(argument);
    process->setProgram(QString::fromStdString(executable));
    process->setArguments(argumentList);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto shared = std::make_shared<ExitCompletion>(std::move(completion));
    // Exactly one of the two ends a run: the exit, or a failure to start.
    QObject::connect(process, &QProcess::finished, process,
                     [process, shared](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (*shared) {
                             auto finish = std::move(*shared);
                             *shared = nullptr;
                             finish(status == QProcess::NormalExit
                                            ? std::optional<int>(exitCode)
                                            : std::nullopt);
                         }
                     });
    // A failure to start is told within start(); the caller hears of it on the next turn.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, shared](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || !*shared) return;
                         process->deleteLater();
                         auto finish = std::move(*shared);
                         *shared = nullptr;
                         QTimer::singleShot(0, [finish] { finish(std::nullopt); });
                     });
    process->start(QIODevice::ReadOnly);
}

bool QtProcessFacility::openWithDefaultApplication(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace mivu::platform::qt
