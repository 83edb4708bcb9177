#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivu::platform {

// One HTTP GET. The transport's own security applies in full: a certificate the system (or the
// facility's configured authorities) does not trust fails the request, always.
struct HTTPRequest {
    std::string url;
    // Header fields sent in addition to the transport's own.
    std::vector<std::pair<std::string, std::string>> headers;
    // The longest wait for the server to send anything, in seconds.
    double timeout = 60;
    // The longest the whole request may take, in seconds, however steadily the server sends;
    // 0: no limit. Passing it fails the request with kDeadlinePassedDescription.
    double deadline = 0;
    // Load from the server, neither answered from nor stored in any cache.
    bool ignoresCache = false;
    // A body longer than this fails the request (with kBodyTooLargeDescription) as soon as the
    // length is announced or exceeded.
    uint64_t maxBodyBytes = 0;
    // Redirects are followed only to "https" on the request's own host, or on this domain or a
    // name under it (empty: the request's own host only).
    std::string redirectDomain;
    // Where a download's file is made (an absolute directory); empty: the temporary directory.
    std::string downloadDirectory;
};

struct HTTPResponse {
    int statusCode = 0;
    // The address that answered, after redirects.
    std::string url;
    bool operator==(const HTTPResponse&) const = default;
};

struct NetworkError {
    // A short text for the user.
    std::string description;
    bool operator==(const NetworkError&) const = default;
};

// The reason given when a body outgrows HTTPRequest::maxBodyBytes.
inline constexpr const char* kBodyTooLargeDescription = "bestand te groot";
// The reason given when a request outlives HTTPRequest::deadline.
inline constexpr const char* kDeadlinePassedDescription = "de server deed er te lang over";

struct DataTaskResult {
    std::optional<HTTPResponse> response;
    std::optional<std::string> body;
    std::optional<NetworkError> error;
};

struct DownloadTaskResult {
    // The downloaded body in a new file of the request's download directory; it is removed
    // after the completion returns unless the completion moved it away.
    std::optional<std::string> file;
    std::optional<HTTPResponse> response;
    std::optional<NetworkError> error;
};

// Whether `host` is `domain` itself or a name under it (ending in "." + domain), in any case.
bool isHostWithin(std::string_view host, std::string_view domain);

// Whether a request may follow a redirect to `scheme`://`host`: only to "https", on the
// request's own host or within its redirect domain.
bool isRedirectAllowed(const HTTPRequest& request, std::string_view requestHost,
                       std::string_view scheme, std::string_view host);

// HTTP requests. Completions run later on the main run loop, never within the call.
class NetworkFacility {
  public:
    using DataCompletion = std::function<void(DataTaskResult)>;
    using DownloadCompletion = std::function<void(DownloadTaskResult)>;

    virtual ~NetworkFacility() = default;
    // Fetches the body into memory.
    virtual void dataTask(const HTTPRequest& request, DataCompletion completion) = 0;
    // Streams the body into a file.
    virtual void downloadTask(const HTTPRequest& request, DownloadCompletion completion) = 0;
};

}  // namespace mivu::platform
