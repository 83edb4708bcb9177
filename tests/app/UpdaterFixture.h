#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Updater.h"
#include "platform/sim/SimPlatform.h"
#include "support/TemporaryHome.h"

namespace mivu::test {

// What the scripted server answers: a status and a body, `delay` virtual seconds later.
inline platform::sim::SimHTTPReply scriptedReply(int status, std::string body, double delay = 0) {
    platform::sim::SimHTTPReply reply;
    reply.statusCode = status;
    reply.body = std::move(body);
    reply.delay = delay;
    return reply;
}

// An updater on the simulated platform, for the running build 100, with the vendor's update
// host "updates.mivu.example". The feed and every download are scripted per address.
class UpdaterTest : public ::testing::Test {
  public:
    static std::string feed(int64_t build, const std::string& version = "2.0",
                            const std::string& url = kPackageURL) {
        return R"({"build": )" + std::to_string(build) + R"(, "version": ")" + version +
               R"(", "url": ")" + url + R"(", "notes": "Sneller."})";
    }

  protected:
    static constexpr const char* kVendorHost = "updates.mivu.example";
    static constexpr const char* kFeedURL = "https://updates.mivu.example/touch/update.json";
    static constexpr const char* kPackageURL = "https://updates.mivu.example/touch/MivuTouch.deb";
    static constexpr const char* kVerifier = "/usr/libexec/mivutouch/mivutouch-verify";

    void createUpdater(std::optional<std::string> bundleVersion = "100") {
        updater = std::make_unique<Updater>(
            UpdaterConfiguration{std::move(bundleVersion), kVendorHost, kVerifier});
        updater->onAvailable = [this](const UpdateInfo& update) { found.push_back(update); };
    }

    void serveFeed(const std::string& body, int status = 200) {
        platform::sim::SimHTTPReply reply;
        reply.statusCode = status;
        reply.body = body;
        sim.network->setReply(updater ? updater->updateFeedURL().text : kFeedURL, reply);
    }

    void serve(const std::string& url, const std::string& body, int status = 200) {
        platform::sim::SimHTTPReply reply;
        reply.statusCode = status;
        reply.body = body;
        sim.network->setReply(url, reply);
    }

    size_t feedRequests() const {
        size_t count = 0;
        for (const auto& request : sim.network->requests) count += request.url == kFeedURL;
        return count;
    }

    std::vector<std::string> updateLogLines() const {
        std::vector<std::string> lines;
        for (const auto& line : logMessages()) {
            if (line.rfind("update beschikbaar: ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    // The messages of the log file's lines, without their timestamps.
    std::vector<std::string> logMessages() const { return home.logMessages(); }

    TemporaryHome home;
    platform::sim::SimPlatform sim;
    std::unique_ptr<Updater> updater;
    std::vector<UpdateInfo> found;
};

}  // namespace mivu::test
