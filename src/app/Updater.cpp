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

void Updater::check(CheckCompletion completion) {
    lastCheck = platform::services().runLoop->now();
    uint64_t number = ++checksStarted_;
    platform::HTTPRequest request;
    request.url = updateFeedURL().text;
    request.headers = {{"User-Agent", "MivuTouch-Linux/" + std::to_string(currentBuild)}};
    request.timeout = kFeedTimeout;
    request.deadline = kCheckDeadline;
    request.ignoresCache = true;
    request.maxBodyBytes = kMaxFeedBytes;
    request.redirectDomain = configuration_.vendorUpdateHost;
    std::weak_ptr<Updater*> weak = self_;
    platform::services().network->dataTask(
        request,
        [weak, number, completion = std::move(completion)](platform::DataTaskResult result) {
            if (auto self = weak.lock()) (*self)->receiveFeed(number, result, completion);
        });
}

void Updater::receiveFeed(uint64_t check, const platform::DataTaskResult& result,
                          const CheckCompletion& completion) {
    auto answer = readFeed(result);
    const auto* failure = std::get_if<std::string>(&answer);
    if (check > lastApplied_) {
        lastApplied_ = check;
        if (failure) {
            logCheckFailure(*failure);
        } else {
            lastCheckFailure_.reset();
            const auto& update = std::get<UpdateInfo>(answer);
            if (update.build > currentBuild) {
                makeAvailable(update);
            } else {
                withdraw();
            }
        }
    }
    if (completion) completion(failure ? std::optional<std::string>(*failure) : std::nullopt);
}

// A feed that names no newer build is an answer too; only a newer build's download address
// must be the vendor's.
std::variant<UpdateInfo, std::string> Updater::readFeed(
    const platform::DataTaskResult& result) const {
    if (result.error) return result.error->description;
    if (!result.response) return std::string("geen antwoord van de server");
    if (result.response->statusCode != 200) {
        return "de server antwoordde met status " + std::to_string(result.response->statusCode);
    }
    if (!result.body) return std::string("de server stuurde niets");
    auto update = decodeUpdateInfo(*result.body);
    if (!update) return std::string("de updategegevens zijn onleesbaar");
    if (update->build > currentBuild && !isVendorDownload(update->url)) {
        return std::string("het downloadadres is niet van de uitgever");
    }
    return *update;
}

bool Updater::isVendorDownload(const UpdateURL& url) const {
    return url.scheme == "https" && url.host &&
           platform::isHostWithin(*url.host, configuration_.vendorUpdateHost);
}

void Updater::makeAvailable(const UpdateInfo& update) {
    if (!available || available->build != update.build) {
        mivuLog("update beschikbaar: " + shownFeedText(update.version));
    }
    available = update;
    if (auto callback = onAvailable) callback(update);
}

void Updater::withdraw() {
    if (!available) return;
    mivuLog("update niet meer beschikbaar: " + shownFeedText(available->version));
    available.reset();
    if (auto callback = onWithdrawn) callback();
}

// A machine without network would otherwise write the same line at every check.
void Updater::logCheckFailure(const std::string& reason) {
    if (lastCheckFailure_ == reason) return;
    lastCheckFailure_ = reason;
    mivuLog("zoeken naar updates lukte niet: " + reason);
}

void Updater::install(UpdateInstallation::Completion completion) {
    if (!available) {
        if (completion) completion(std::string(kNoUpdateFoundText));
        return;
    }
    // One installation at a time: a click while one downloads, or while the installer it opened
    // is still open, starts nothing. Each ends at the latest when its download's deadline passes.
    if (*installing_) return;
    *installing_ = true;
    UpdateInstallation::Options options{configuration_.vendorUpdateHost,
                                        configuration_.verifierPath, maxPackageBytes(),
                                        currentBuild};
    UpdateInstallation::start(*available, std::move(options),
                              [installing = installing_, completion = std::move(completion)](
                                  std::optional<std::string> error) {
                                  *installing = false;
                                  if (error) mivuLog("update lukte niet: " + *error);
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
