#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/UpdateInfo.h"
#include "app/UpdateInstallation.h"
#include "app/UpdateURL.h"
#include "platform/RunLoop.h"

namespace mivu {

// What the updater takes from the build and the installed application.
struct UpdaterConfiguration {
    // The installed application's build number as text ("CFBundleVersion"); absent when unknown.
    std::optional<std::string> bundleVersion;
    // The vendor's update server: the host of the built-in feed address, and the host that every
    // package must come from (itself or a name under it).
    std::string vendorUpdateHost;
    // The tool that must approve a package ("mivutouch-verify PACKAGE", exit status 0) before
    // it is opened.
    std::string verifierPath;
};

// The configuration this build was made with (its vendor host and installed verification tool),
// for the running application's build.
UpdaterConfiguration builtInUpdaterConfiguration(std::optional<std::string> bundleVersion);

// Finds out whether the vendor has published a newer build, and on request downloads, verifies
// and opens its package. Checks run at start, every 24 hours, and from checkSoon() when the last
// one started more than 30 minutes ago. The answer to the most recently started check decides
// what is offered: an older check's answer that comes later changes nothing, and a feed naming
// no newer build withdraws the offer. A failed check leaves the offer as it is and is logged
// once, until a check succeeds or fails for another reason.
class Updater {
  public:
    // Receives why a check failed, or nothing once the feed answered (`available` then tells
    // whether it named a newer build).
    using CheckCompletion = std::function<void(std::optional<std::string> failure)>;

    static constexpr double kCheckInterval = 86'400;
    static constexpr double kCheckSoonThreshold = 1'800;
    static constexpr double kFeedTimeout = 20;
    // However steadily a server drips, a check ends after this many seconds.
    static constexpr double kCheckDeadline = 60;
    static constexpr uint64_t kMaxFeedBytes = 64 * 1024;
    static constexpr int64_t kDefaultMaxPackageBytes = int64_t{512} * 1024 * 1024;
    // The settings: the feed's address, and the largest package downloaded, in bytes.
    static constexpr const char* kUpdateURLKey = "updateURL";
    static constexpr const char* kPackageLimitKey = "updatePackageLimit";

    explicit Updater(UpdaterConfiguration configuration);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Called after every check that found a newer build.
    std::function<void(const UpdateInfo&)> onAvailable;
    // Called when a check's feed no longer names a newer build than the running one, and
    // `available` was cleared.
    std::function<void()> onWithdrawn;
    // The update the most recent answered check found.
    std::optional<UpdateInfo> available;
    // The repeating check timer, once started.
    platform::Cancellable timer;
    // The running build; 0 when the bundle version is not a decimal integer.
    int64_t currentBuild = 0;
    // When the most recent check started, on the run loop's clock.
    double lastCheck = -std::numeric_limits<double>::infinity();

    void start();
    void check(CheckCompletion completion = {});
    void checkSoon();
    // Downloads, verifies and opens the package of `available`; the completion receives an
    // error text (also logged), or nothing once the installer it was opened with has exited.
    // Without a known update it completes at once, within the call; while one runs, a second
    // call does nothing.
    void install(UpdateInstallation::Completion completion);
    bool isInstalling() const { return *installing_; }

    // The "updateURL" setting when it holds a URL, else the vendor's feed; read on first use and
    // kept from then on.
    const UpdateURL& updateFeedURL();
    const UpdaterConfiguration& configuration() const { return configuration_; }

  private:
    void receiveFeed(uint64_t check, const platform::DataTaskResult& result,
                     const CheckCompletion& completion);
    // The feed's update, or why the answer is not one.
    std::variant<UpdateInfo, std::string> readFeed(const platform::DataTaskResult& result) const;
    bool isVendorDownload(const UpdateURL& url) const;
    void makeAvailable(const UpdateInfo& update);
    void withdraw();
    void logCheckFailure(const std::string& reason);
    uint64_t maxPackageBytes() const;

    UpdaterConfiguration configuration_;
    std::optional<UpdateURL> feedURL_;
    // Checks are numbered as they start; answers of checks older than the last one applied are
    // dropped.
    uint64_t checksStarted_ = 0;
    uint64_t lastApplied_ = 0;
    std::optional<std::string> lastCheckFailure_;
    // Shared with a running installation's completion, which may outlive the updater.
    std::shared_ptr<bool> installing_ = std::make_shared<bool>(false);
    // Held weakly by the timer and the feed requests, which do nothing once the updater is gone.
    std::shared_ptr<Updater*> self_;
};

// The build number a bundle version reads as: an optionally signed decimal integer; else 0.
int64_t buildNumber(const std::optional<std::string>& bundleVersion);

}  // namespace mivu
