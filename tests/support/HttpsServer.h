#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivu::test {

// Certificates made with OpenSSL for the life of the object: a test authority, a server
// certificate it signed for localhost and 127.0.0.1, and one for the same names that a second,
// untrusted authority signed.
class TestCertificates {
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& directory() const { return directory_; }
    // The one authority the tests' clients trust (PEM).
    std::string authority() const { return directory_ + "/ca.pem"; }
    std::string serverCertificate() const { return directory_ + "/server.pem"; }
    std::string serverKey() const { return directory_ + "/server.key"; }
    std::string untrustedCertificate() const { return directory_ + "/untrusted.pem"; }
    std::string untrustedKey() const { return directory_ + "/untrusted.key"; }

  private:
    std::string directory_;
};

// Python's http.server with TLS on a free port of 127.0.0.1, started by the test and stopped
// (with its standard input closed, then waited for) when the object goes.
class HttpsServer {
  public:
    HttpsServer(const std::string& certificate, const std::string& key,
                const std::string& workDirectory);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    // "https://localhost:PORT" + path.
    std::string url(const std::string& path, const std::string& host = "localhost") const;

    // Serves `route` (see https_server.py) at `path` from now on.
    void route(const std::string& path, nlohmann::json route);
    void serveText(const std::string& path, const std::string& body, int status = 200);
    // The body from a file, so that binary contents pass unchanged; `options` adds route keys
    // ("truncate_to", "drip_interval", ...).
    void serveBytes(const std::string& path, const std::string& bytes,
                    const nlohmann::json& options = nlohmann::json::object());
    void redirect(const std::string& path, const std::string& location);
    // The requests received so far: path and headers each.
    std::vector<nlohmann::json> requests() const;

  private:
    void writeRoutes();

    std::string directory_;
    std::string routesPath_;
    std::string logPath_;
    nlohmann::json routes_ = nlohmann::json::object();
    int files_ = 0;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace mivu::test
