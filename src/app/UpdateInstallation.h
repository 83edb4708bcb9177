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
inline constexpr const char* kOpenFailedText = "Het updatebestand kon niet worden geopend.";
// "Downloaden lukte niet (" + reason + ")."
std::string downloadFailedText(const std::optional<platform::NetworkError>& error);

// One run of an update's installation: download the package and its detached signature into the
// temporary directory, have the verification tool approve the package, then open it with the
// desktop's default application. The completion receives an error text, or nothing once the
// package has been handed to the desktop. A package the tool does not approve is never opened.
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
    };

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

    platform::HTTPRequest requestFor(std::string url, uint64_t maxBodyBytes) const;

    UpdateInfo update_;
    Options options_;
    Completion completion_;
    std::string packagePath_;
    std::string signaturePath_;
};

}  // namespace mivu
