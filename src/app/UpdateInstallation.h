#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/UpdateInfo.h"
#include "platform/Network.h"

namespace mivu {

// The texts with which an installation fails.
inline constexpr const char* kNoUpdateFoundText = "Geen update gevonden.";
inline constexpr const char* kSaveFailedText = "Opslaan lukte niet.";
inline constexpr const char* kNotApprovedText =
    "Het updatebestand is niet door de uitgever goedgekeurd en wordt niet geopend.";
inline constexpr const char* kOtherBuildText =
    "Het updatebestand is niet de aangekondigde nieuwere versie en wordt niet geopend.";
inline constexpr const char* kOpenFailedText = "Het updatebestand kon niet worden geopend.";
// "Downloaden lukte niet (" + reason + ")." The reason is the transport's, else the status of a
// response other than 200, else "geen internet?".
std::string downloadFailedText(const platform::DownloadTaskResult& result);

// One run of an update's installation: download the package and its detached signature into a
// directory of its own that only this user can enter, have the verification tool approve the
// package there (signed by the vendor, and the build the feed named, newer than the running one),
// then open it with the desktop's default application. The completion receives an error text, or
// nothing once the application the package was opened with has exited. A package the tool does
// not approve is never opened, and its directory is removed.
//
// Each step runs in the completion of the one before, on the main run loop; the run keeps itself
// alive until it completes.
class UpdateInstallation : public std::enable_shared_from_this<UpdateInstallation> {
  public:
    using Completion = std::function<void(std::optional<std::string> error)>;
    struct Options {
        std::string vendorUpdateHost;
        std::string verifierPath;
        uint64_t maxPackageBytes = 0;
        // The running build: the package must be newer.
        int64_t currentBuild = 0;
    };
    // The longest wait for the server to send more of a package, and the longest a whole
    // download may take, in seconds.
    static constexpr double kDownloadTimeout = 60;
    static constexpr double kDownloadDeadline = 15 * 60;
    // The verification tool's exit status for a validly signed package of another build.
    static constexpr int kOtherBuildStatus = 3;

    static void start(UpdateInfo update, Options options, Completion completion);

    UpdateInstallation(UpdateInfo update, Options options, Completion completion);

  private:
    void downloadPackage();
    void savePackage(platform::DownloadTaskResult result);
    void downloadSignature();
    void saveSignature(platform::DownloadTaskResult result);
    void verify();
    void open(std::optional<int> verifierStatus);
    void fail(const std::string& text);
    void finish(std::optional<std::string> error);

    platform::HTTPRequest requestFor(std::string url, uint64_t maxBodyBytes) const;

    UpdateInfo update_;
    Options options_;
    Completion completion_;
    std::string directory_;
    std::string packagePath_;
    std::string signaturePath_;
};

}  // namespace mivu
