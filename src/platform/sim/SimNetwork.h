#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Network.h"
#include "platform/RunLoop.h"
#include "platform/sim/SimFiles.h"

namespace mivu::platform::sim {

// What the simulated server answers for one address.
struct SimHTTPReply {
    // Absent: no HTTP response at all (the transport failed).
    std::optional<int> statusCode = 200;
    std::optional<std::string> body;
    // Set: the transport reports this error.
    std::optional<std::string> error;
    // Virtual seconds until the completion runs; 0: on the next turn of the loop.
    double delay = 0;
};

// Scripted HTTP: every request is recorded and answered from the replies set per address; an
// address without a reply fails to connect. Downloads land as files of the simulated file
// facility.
class SimNetworkFacility final : public NetworkFacility {
  public:
    static constexpr const char* kNoConnectionDescription = "geen verbinding met de server";

    SimNetworkFacility(std::shared_ptr<RunLoop> runLoop, std::shared_ptr<SimFileFacility> files);

    void dataTask(const HTTPRequest& request, DataCompletion completion) override;
    void downloadTask(const HTTPRequest& request, DownloadCompletion completion) override;

    void setReply(const std::string& url, SimHTTPReply reply) { replies[url] = std::move(reply); }

    std::map<std::string, SimHTTPReply> replies;
    std::vector<HTTPRequest> requests;

  private:
    SimHTTPReply replyFor(const HTTPRequest& request);

    std::shared_ptr<RunLoop> runLoop_;
    std::shared_ptr<SimFileFacility> files_;
    uint64_t downloads_ = 0;
};

}  // namespace mivu::platform::sim
