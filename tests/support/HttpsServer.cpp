#include "support/HttpsServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mivu::test {
namespace {

namespace fs = std::filesystem;

std::string makeTemporaryDirectory(const char* name) {
    std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// An authority's key and self-signed certificate.
void makeAuthority(const std::string& dir, const std::string& name, const std::string& subject) {
    run("cd '" + dir +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -keyout " +
        name + ".key -out " + name + ".pem -days 2 -subj '/CN=" + subject +
        "'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

// A server key and certificate for localhost and 127.0.0.1, signed by the authority.
void makeServer(const std::string& dir, const std::string& name, const std::string& authority) {
    run("cd '" + dir +
        "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -keyout " +
        name + ".key -out " + name +
        ".csr -subj /CN=localhost"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n'"
        " > " +
        name + ".ext && openssl x509 -req -in " + name + ".csr -CA " + authority + ".pem -CAkey " +
        authority + ".key -CAcreateserial -days 2 -out " + name +
        ".pem"
        " -extfile " +
        name + ".ext");
}

std::string scriptPath() {
    return (fs::path(__FILE__).parent_path() / "https_server.py").string();
}

}  // namespace

TestCertificates::TestCertificates() : directory_(makeTemporaryDirectory("mivu-certs")) {
    makeAuthority(directory_, "ca", "Mivu Test CA");
    makeServer(directory_, "server", "ca");
    makeAuthority(directory_, "other-ca", "Untrusted CA");
    makeServer(directory_, "untrusted", "other-ca");
}

TestCertificates::~TestCertificates() {
    std::error_code error;
    fs::remove_all(directory_, error);
}

HttpsServer::HttpsServer(const std::string& certificate, const std::string& key,
                         const std::string& workDirectory)
    : directory_(workDirectory),
      routesPath_(workDirectory + "/routes-" + std::to_string(getpid()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)) + ".json"),
      logPath_(routesPath_ + ".log") {
    writeRoutes();
    std::ofstream(logPath_).flush();
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        close(input[1]);
        close(output[0]);
        execlp("python3", "python3", scriptPath().c_str(), certificate.c_str(), key.c_str(),
               routesPath_.c_str(), logPath_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    // The port comes on the first line, once the server listens.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output[0], POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) continue;
        char buffer[64];
        ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0) break;
        line.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the HTTPS server did not start");
}

HttpsServer::~HttpsServer() {
    if (stdin_ >= 0) close(stdin_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code error;
    fs::remove(routesPath_, error);
    fs::remove(logPath_, error);
    for (int file = 1; file <= files_; ++file) {
        fs::remove(routesPath_ + ".body" + std::to_string(file), error);
    }
}

std::string HttpsServer::url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void HttpsServer::route(const std::string& path, nlohmann::json route) {
    routes_[path] = std::move(route);
    writeRoutes();
}

void HttpsServer::serveText(const std::string& path, const std::string& body, int status) {
    route(path, {{"status", status}, {"body", body}});
}

void HttpsServer::serveBytes(const std::string& path, const std::string& bytes,
                             const nlohmann::json& options) {
    std::string file = routesPath_ + ".body" + std::to_string(++files_);
    std::ofstream(file, std::ios::binary) << bytes;
    nlohmann::json served = {{"status", 200}, {"body_file", file}};
    served.update(options);
    route(path, served);
}

void HttpsServer::redirect(const std::string& path, const std::string& location) {
    route(path, {{"status", 302}, {"headers", {{"Location", location}}}, {"body", ""}});
}

// Written aside and renamed, so that the server never reads half a file.
void HttpsServer::writeRoutes() {
    std::string next = routesPath_ + ".next";
    std::ofstream(next) << routes_.dump();
    fs::rename(next, routesPath_);
}

std::vector<nlohmann::json> HttpsServer::requests() const {
    std::vector<nlohmann::json> result;
    std::ifstream log(logPath_);
    for (std::string line; std::getline(log, line);) {
        auto request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_discarded()) result.push_back(request);
    }
    return result;
}

}  // namespace mivu::test
