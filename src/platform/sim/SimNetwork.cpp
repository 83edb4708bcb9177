#include "platform/sim/SimNetwork.h"

namespace mivu::platform::sim {
namespace {

bool tooLarge(const SimHTTPReply& reply, const HTTPRequest& request) {
    return reply.body && reply.body->size() > request.maxBodyBytes;
}

std::optional<HTTPResponse> responseOf(const SimHTTPReply& reply, const HTTPRequest& request) {
    if (!reply.statusCode) return std::nullopt;
    return HTTPResponse{*reply.statusCode, request.url};
}

// A reply slower than the request's deadline is cut off when the deadline passes.
std::optional<NetworkError> deadlineError(const SimHTTPReply& reply, const HTTPRequest& request) {
    if (request.deadline > 0 && reply.delay > request.deadline) {
        return NetworkError{kDeadlinePassedDescription};
    }
    return std::nullopt;
}

double arrival(const SimHTTPReply& reply, const HTTPRequest& request) {
    return deadlineError(reply, request) ? request.deadline : reply.delay;
}

// Without a delay the reply comes on the next turn of the loop.
void deliver(RunLoop& runLoop, double delay, RunLoop::Work work) {
    if (delay > 0) {
        runLoop.after(delay, std::move(work));
    } else {
        runLoop.post(std::move(work));
    }
}

}  // namespace

SimNetworkFacility::SimNetworkFacility(std::shared_ptr<RunLoop> runLoop,
                                       std::shared_ptr<SimFileFacility> files)
    : runLoop_(std::move(runLoop)), files_(std::move(files)) {}

SimHTTPReply SimNetworkFacility::replyFor(const HTTPRequest& request) {
    requests.push_back(request);
    auto found = replies.find(request.url);
    if (found != replies.end()) return found->second;
    SimHTTPReply unreachable;
    unreachable.statusCode.reset();
    unreachable.error = kNoConnectionDescription;
    return unreachable;
}

void SimNetworkFacility::dataTask(const HTTPRequest& request, DataCompletion completion) {
    SimHTTPReply reply = replyFor(request);
    DataTaskResult result;
    result.response = responseOf(reply, request);
    if (auto late = deadlineError(reply, request)) {
        result.error = late;
    } else if (reply.error) {
        result.error = NetworkError{*reply.error};
    } else if (tooLarge(reply, request)) {
        result.error = NetworkError{kBodyTooLargeDescription};
    } else {
        result.body = reply.body;
    }
    deliver(
        *runLoop_, arrival(reply, request),
        [completion = std::move(completion), result]() mutable { completion(std::move(result)); });
}

void SimNetworkFacility::downloadTask(const HTTPRequest& request, DownloadCompletion completion) {
    SimHTTPReply reply = replyFor(request);
    auto response = responseOf(reply, request);
    std::optional<NetworkError> error = deadlineError(reply, request);
    if (!error && reply.error) error = NetworkError{*reply.error};
    if (!error && tooLarge(reply, request)) error = NetworkError{kBodyTooLargeDescription};
    std::string directory = request.downloadDirectory.empty() ? files_->temporaryDirectory()
                                                              : request.downloadDirectory;
    std::string file = directory + "/download-" + std::to_string(++downloads_) + ".tmp";
    std::string body = reply.body.value_or("");
    deliver(*runLoop_, arrival(reply, request),
            [this, completion = std::move(completion), response, error, file, body]() mutable {
                DownloadTaskResult result{std::nullopt, response, error};
                if (!error && response) {
                    files_->write(file, std::move(body));
                    result.file = file;
                }
                completion(std::move(result));
                files_->removeItem(file);
            });
}

}  // namespace mivu::platform::sim
