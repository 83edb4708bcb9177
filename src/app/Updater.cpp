#include "app/Updater.h"

#include <charconv>

#include "log/MivuLog.h"
#include "platform/Services.h"

#ifndef MIVU_VENDOR_UPDATE_HOST
#define MIVU_VENDOR_UPDATE_HOST "updates.mivutouch.example"
#endif
#ifndef MIVU_VERIFIER_PATH
#define MIVU_VERIFIER_PATH "/usr/libexec/mivutouch/mivutouch-verify"
#endif

namespace mivu {

UpdaterConfiguration builtInUpdaterConfiguration(std::optional<std::string> bundleVersion) {
    return {std::move(bundleVersion), MIVU_VENDOR_UPDATE_HOST, MIVU_VERIFIER_PATH};
}

int64_t buildNumber(const std::optional<std::string>& bundleVersion) {
    if (!bundleVersion) return 0;
    std::string_view digits = *bundleVersion;
    if (digits.substr(0, 1) == "+") digits.remove_prefix(1);
    if (digits.empty() || (digits.front() == '-' && bundleVersion->front() == '+')) return 0;
    int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return number;
}

Updater::Updater(UpdaterConfiguration configuration)
    : currentBuild(buildNumber(configuration.bundleVersion)),
      configuration_(std::move(configuration)),
      self_(std::make_shared<Updater*>(this)) {}

void Updater::start() {
    check();
    std::weak_ptr<Updater*> weak = self_;
    timer = platform::services().runLoop->every(kCheckInterval, [weak] {
        if (auto self = weak.lock()) (*self)->check();
    });
}

void Updater::checkSoon() {
    if (platform::services().runLoop->now() - lastCheck > kCheckSoonThreshold) check();
}

void Updater::check() {
    lastCheck = platform::services().runLoop->now();
    platform::HTTPRequest request;
    request.url = updateFeedURL().text;
    request.headers = {{"User-Agent", "MivuTouch-Linux/" + std::to_string(currentBuild)}};
    request.timeout = kFeedTimeout;
    request.ignoresCache = true;
    request.maxBodyBytes = kMaxFeedBytes;
    request.redirectDomain = configuration_.vendorUpdateHost;
    std::weak_ptr<Updater*> weak = self_;
    platform::services().network->dataTask(request, [weak](platform::DataTaskResult result) {
        if (auto self = weak.lock()) (*self)->receiveFeed(result);
    });
}

void Updater::receiveFeed(const platform::DataTaskResult& result) {
    if (result.error || !result.response || result.response->statusCode != 200 || !result.body) {
        return;
    }
    auto update = decodeUpdateInfo(*result.body);
    if (!update || update->build <= currentBuild) return;
    if (!isVendorDownload(update->url)) return;
    makeAvailable(*update);
}

bool Updater::isVendorDownload(const UpdateURL& url) const {
    return url.scheme == "https" && url.host &&
           platform::isHostWithin(*url.host, configuration_.vendorUpdateHost);
}

void Updater::makeAvailable(const UpdateInfo& update) {
    if (!available || available->build != update.build) {
        mivuLog("update beschikbaar: " + update.version);
    }
    available = update;
    if (auto callback = onAvailable) callback(update);
}

void Updater::install(UpdateInstallation::Completion completion) {
    if (!available) {
        if (completion) completion(std::string(kNoUpdateFoundText));
        return;
    }
    // Two runs would write the same package file: the first could open what the second wrote
    // after the first was verified. A click while one runs starts nothing.
    if (*installing_) return;
    *installing_ = true;
    UpdateInstallation::Options options{configuration_.vendorUpdateHost,
                                        configuration_.verifierPath, maxPackageBytes()};
    UpdateInstallation::start(*available, std::move(options),
                              [installing = installing_, completion = std::move(completion)](
                                  std::optional<std::string> error) {
                                  *installing = false;
                                  if (completion) completion(std::move(error));
                              });
}

const UpdateURL& Updater::updateFeedURL() {
    if (feedURL_) return *feedURL_;
    auto stored = platform::services().settings->objectForKey(kUpdateURLKey);
    if (const auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr) {
        feedURL_ = UpdateURL::parse(*text);
    }
    if (!feedURL_) {
        feedURL_ =
            UpdateURL::parse("https://" + configuration_.vendorUpdateHost + "/touch/update.json");
    }
    // A build without a usable vendor host has a feed that cannot be reached.
    if (!feedURL_) feedURL_ = UpdateURL{"https:///touch/update.json", "https", std::nullopt};
    return *feedURL_;
}

uint64_t Updater::maxPackageBytes() const {
    int64_t limit = platform::services().settings->integerForKey(kPackageLimitKey);
    return static_cast<uint64_t>(limit > 0 ? limit : kDefaultMaxPackageBytes);
}

}  // namespace mivu
