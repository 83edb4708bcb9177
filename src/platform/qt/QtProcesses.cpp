#include "platform/qt/QtProcesses.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace mivu::platform::qt {

QtProcessFacility::QtProcessFacility(std::optional<std::string> opener)
    : opener_(std::move(opener)) {}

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
                             finish(status == QProcess::NormalExit ? std::optional<int>(exitCode)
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

void QtProcessFacility::openWithDefaultApplication(const std::string& path,
                                                   ExitCompletion completion) {
    std::string opener =
        opener_.value_or(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).toStdString());
    if (!opener.empty()) {
        // xdg-open's status 1 to 3 mean that no application took the file (wrong use, no
        // file, no application); 4, that the application failed or was cancelled.
        run(opener, {path}, [completion = std::move(completion)](std::optional<int> status) {
            bool handedOver = status && (*status == 0 || *status >= 4);
            completion(handedOver ? status : std::nullopt);
        });
        return;
    }
    bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    QTimer::singleShot(0, [completion = std::move(completion), opened] {
        completion(opened ? std::optional<int>(0) : std::nullopt);
    });
}

}  // namespace mivu::platform::qt
