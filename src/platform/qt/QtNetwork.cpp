#include "platform/qt/QtNetwork.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <memory>

namespace mivu::platform::qt {
namespace {

constexpr int kMaxRedirects = 10;
constexpr const char* kRedirectRefused = "doorverwijzing naar een ander adres geweigerd";
constexpr const char* kInvalidAddress = "ongeldig adres";
constexpr const char* kTooManyRedirects = "te veel doorverwijzingen";
constexpr const char* kIncomplete = "de verbinding werd verbroken voor het einde";
constexpr const char* kFileFailed = "het bestand kon niet worden geschreven; schijf vol?";

// Errors Qt derives from an HTTP status: the response arrived, and its status tells the caller.
bool isStatusError(QNetworkReply::NetworkError error) {
    int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

// The user's reason for a transport error, in the application's language; Qt's own texts are
// English and, for a stalled transfer, only say "Operation canceled".
std::string reasonFor(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
        case E::ConnectionRefusedError:
            return "de server weigert de verbinding";
        case E::RemoteHostClosedError:
            return kIncomplete;
        case E::HostNotFoundError:
            return "server niet gevonden (geen internet?)";
        case E::TimeoutError:
        case E::OperationCanceledError:
            return "de server antwoordde niet op tijd";
        case E::SslHandshakeFailedError:
            return "geen veilige verbinding: het certificaat van de server is niet te vertrouwen";
        case E::TemporaryNetworkFailureError:
        case E::NetworkSessionFailedError:
            return "geen internet?";
        case E::TooManyRedirectsError:
            return kTooManyRedirects;
        case E::InsecureRedirectError:
            return kRedirectRefused;
        case E::ProxyConnectionRefusedError:
        case E::ProxyConnectionClosedError:
        case E::ProxyNotFoundError:
        case E::ProxyTimeoutError:
        case E::ProxyAuthenticationRequiredError:
            return "de proxy werkt niet";
        default:
            return "netwerkfout " + std::to_string(static_cast<int>(error));
    }
}

std::optional<HTTPResponse> responseOf(QNetworkReply& reply) {
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return std::nullopt;
    return HTTPResponse{status.toInt(), reply.url().toString().toStdString()};
}

}  // namespace

// What one request has received so far; the reply's handlers share it.
struct QtNetworkFacility::Transfer {
    HTTPRequest request;
    std::string requestHost;
    // Set when the transfer was stopped on purpose, as the reason the caller gets.
    std::optional<std::string> stopReason;
    uint64_t received = 0;
    int redirects = 0;
    std::string body;
    std::unique_ptr<QTemporaryFile> file;

    void stop(QNetworkReply& reply, std::string reason) {
        if (!stopReason) stopReason = std::move(reason);
        reply.abort();
    }
    // The body so far, written into memory or the file; false once it outgrew the bound.
    bool take(QNetworkReply& reply) {
        QByteArray chunk = reply.readAll();
        received += static_cast<uint64_t>(chunk.size());
        if (received > request.maxBodyBytes) {
            stop(reply, kBodyTooLargeDescription);
            return false;
        }
        if (file) {
            if (file->write(chunk) != chunk.size()) stop(reply, kFileFailed);
        } else {
            body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
        }
        return true;
    }
    std::optional<NetworkError> error(QNetworkReply& reply) const {
        if (stopReason) return NetworkError{*stopReason};
        if (reply.error() != QNetworkReply::NoError && !isStatusError(reply.error())) {
            return NetworkError{reasonFor(reply.error())};
        }
        // A redirect that led nowhere final (Qt ends some loops early with the last 3xx, or
        // even an interim status, and no error of its own).
        QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        bool finalStatus = status.isValid() && status.toInt() >= 200 &&
                           (status.toInt() < 300 || status.toInt() >= 400);
        if (redirects > 0 && status.isValid() && !finalStatus) {
            return NetworkError{kTooManyRedirects};
        }
        // A decompressed body is longer than the length announced for it.
        QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        bool plain = reply.rawHeader("Content-Encoding").isEmpty();
        if (plain && length.isValid() && length.toULongLong() != received) {
            return NetworkError{kIncomplete};
        }
        return std::nullopt;
    }
};

QtNetworkFacility::QtNetworkFacility(std::optional<std::string> certificateAuthoritiesFile) {
    manager_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    if (certificateAuthoritiesFile) {
        authorities_ =
            QSslCertificate::fromPath(QString::fromStdString(*certificateAuthoritiesFile));
    }
}

QtNetworkFacility::~QtNetworkFacility() = default;

QNetworkReply* QtNetworkFacility::start(const HTTPRequest& request,
                                        const std::shared_ptr<Transfer>& transfer) {
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return nullptr;
    transfer->request = request;
    transfer->requestHost = url.host().toStdString();

    QNetworkRequest networkRequest(url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(QByteArray::fromStdString(name),
                                    QByteArray::fromStdString(value));
    }
    networkRequest.setTransferTimeout(static_cast<int>(request.timeout * 1000));
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(kMaxRedirects + 1);
    if (authorities_) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(*authorities_);
        networkRequest.setSslConfiguration(configuration);
    }

    QNetworkReply* reply = manager_.get(networkRequest);
    // Past Qt's own limit a redirect loop ends as a plain 3xx answer without an error, which
    // would read as "no internet"; the count stops it first and says what happened.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, transfer](const QUrl& to) {
        if (++transfer->redirects > kMaxRedirects) {
            transfer->stop(*reply, kTooManyRedirects);
        } else if (isRedirectAllowed(transfer->request, transfer->requestHost,
                                     to.scheme().toStdString(), to.host().toStdString())) {
            emit reply->redirectAllowed();
        } else {
            transfer->stop(*reply, kRedirectRefused);
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer] {
        QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > transfer->request.maxBodyBytes) {
            transfer->stop(*reply, kBodyTooLargeDescription);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, transfer] { transfer->take(*reply); });
    // The transfer timeout only notices silence: a server that drips a byte now and then keeps
    // a request open for ever without the deadline.
    if (request.deadline > 0) {
        QTimer::singleShot(static_cast<int>(request.deadline * 1000), reply, [reply, transfer] {
            if (reply->isRunning()) transfer->stop(*reply, kDeadlinePassedDescription);
        });
    }
    return reply;
}

void QtNetworkFacility::dataTask(const HTTPRequest& request, DataCompletion completion) {
    auto transfer = std::make_shared<Transfer>();
    QNetworkReply* reply = start(request, transfer);
    if (!reply) {
        QTimer::singleShot(0, [completion = std::move(completion)] {
            completion({std::nullopt, std::nullopt, NetworkError{kInvalidAddress}});
        });
        return;
    }
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, transfer, completion = std::move(completion)] {
            reply->deleteLater();
            if (!transfer->stopReason) transfer->take(*reply);
            DataTaskResult result{responseOf(*reply), std::nullopt, transfer->error(*reply)};
            if (!result.error) result.body = std::move(transfer->body);
            completion(std::move(result));
        });
}

void QtNetworkFacility::downloadTask(const HTTPRequest& request, DownloadCompletion completion) {
    auto transfer = std::make_shared<Transfer>();
    QString directory = request.downloadDirectory.empty()
                            ? QDir::tempPath()
                            : QString::fromStdString(request.downloadDirectory);
    transfer->file = std::make_unique<QTemporaryFile>(directory + "/mivutouch-download-XXXXXX");
    transfer->file->setAutoRemove(false);
    QNetworkReply* reply = transfer->file->open() ? start(request, transfer) : nullptr;
    if (!reply) {
        std::string reason = transfer->file->isOpen() ? kInvalidAddress : kFileFailed;
        if (transfer->file->isOpen()) transfer->file->remove();
        QTimer::singleShot(0, [completion = std::move(completion), reason] {
            completion({std::nullopt, std::nullopt, NetworkError{reason}});
        });
        return;
    }
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, transfer, completion = std::move(completion)] {
            reply->deleteLater();
            if (!transfer->stopReason) transfer->take(*reply);
            QString path = transfer->file->fileName();
            bool written = transfer->file->flush();
            transfer->file->close();
            DownloadTaskResult result{std::nullopt, responseOf(*reply), transfer->error(*reply)};
            if (!written && !result.error) result.error = NetworkError{kFileFailed};
            if (!result.error) result.file = path.toStdString();
            completion(std::move(result));
            QFile::remove(path);
        });
}

}  // namespace mivu::platform::qt
