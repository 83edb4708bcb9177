#pragma once

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <optional>
#include <string>

#include "platform/Network.h"

namespace mivu::platform::qt {

// HTTP through Qt Network. Transport security is Qt's own and complete: a certificate error
// fails the request (the errors are never ignored). Redirects are followed only as the request
// allows, bodies are bounded while they arrive, and nothing is cached.
class QtNetworkFacility final : public NetworkFacility {
  public:
    // Trusts the system's certificate authorities, or, when a file of PEM certificates is
    // given, those only (tests give their own authority).
    explicit QtNetworkFacility(
        std::optional<std::string> certificateAuthoritiesFile = std::nullopt);
    ~QtNetworkFacility() override;

    void dataTask(const HTTPRequest& request, DataCompletion completion) override;
    void downloadTask(const HTTPRequest& request, DownloadCompletion completion) override;

  private:
    struct Transfer;
    QNetworkReply* start(const HTTPRequest& request, const std::shared_ptr<Transfer>& transfer);

    QNetworkAccessManager manager_;
    std::optional<QList<QSslCertificate>> authorities_;
};

}  // namespace mivu::platform::qt
