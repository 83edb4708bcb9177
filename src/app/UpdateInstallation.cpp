#include "app/UpdateInstallation.h"

#include "platform/Services.h"

namespace mivu {
namespace {

// An Ed25519 signature is 64 bytes; anything much longer is not one.
constexpr uint64_t kMaxSignatureBytes = 1024;

bool isComplete(const platform::DownloadTaskResult& result) {
    return result.file && result.response && result.response->statusCode == 200 && !result.error;
}

}  // namespace

std::string downloadFailedText(const platform::DownloadTaskResult& result) {
    std::string reason = "geen internet?";
    if (result.error) {
        reason = result.error->description;
    } else if (result.response && result.response->statusCode != 200) {
        reason = "de server antwoordde met status " + std::to_string(result.response->statusCode);
    }
    return "Downloaden lukte niet (" + reason + ").";
}

void UpdateInstallation::start(UpdateInfo update, Options options, Completion completion) {
    auto installation = std::make_shared<UpdateInstallation>(std::move(update), std::move(options),
                                                             std::move(completion));
    installation->downloadPackage();
}

UpdateInstallation::UpdateInstallation(UpdateInfo update, Options options, Completion completion)
    : update_(std::move(update)),
      options_(std::move(options)),
      completion_(std::move(completion)) {}

platform::HTTPRequest UpdateInstallation::requestFor(std::string url, uint64_t maxBodyBytes) const {
    platform::HTTPRequest request;
    request.url = std::move(url);
    request.timeout = kDownloadTimeout;
    request.deadline = kDownloadDeadline;
    request.ignoresCache = true;
    request.maxBodyBytes = maxBodyBytes;
    request.redirectDomain = options_.vendorUpdateHost;
    request.downloadDirectory = directory_;
    return request;
}

// Everything of this run lies in its private directory from the first byte on: no one else can
// put a file at its names, nor change one between the verification and the opening.
void UpdateInstallation::downloadPackage() {
    auto directory = platform::services().files->makePrivateDirectory();
    if (!directory) {
        fail(kSaveFailedText);
        return;
    }
    directory_ = *directory;
    packagePath_ = directory_ + "/" + packageFileName(update_.version);
    signaturePath_ = packagePath_ + ".sig";
    platform::services().network->downloadTask(
        requestFor(update_.url.text, options_.maxPackageBytes),
        [self = shared_from_this()](platform::DownloadTaskResult result) {
            self->savePackage(std::move(result));
        });
}

void UpdateInstallation::savePackage(platform::DownloadTaskResult result) {
    if (!isComplete(result)) {
        fail(downloadFailedText(result));
        return;
    }
    if (!platform::services().files->moveItem(*result.file, packagePath_)) {
        fail(kSaveFailedText);
        return;
    }
    downloadSignature();
}

void UpdateInstallation::downloadSignature() {
    platform::services().network->downloadTask(
        requestFor(update_.url.text + ".sig", kMaxSignatureBytes),
        [self = shared_from_this()](platform::DownloadTaskResult result) {
            self->saveSignature(std::move(result));
        });
}

// A package without a signature is not approved.
void UpdateInstallation::saveSignature(platform::DownloadTaskResult result) {
    if (!isComplete(result)) {
        fail(kNotApprovedText);
        return;
    }
    if (!platform::services().files->moveItem(*result.file, signaturePath_)) {
        fail(kSaveFailedText);
        return;
    }
    verify();
}

void UpdateInstallation::verify() {
    platform::services().processes->run(
        options_.verifierPath,
        {"--build", std::to_string(update_.build), "--newer-than",
         std::to_string(options_.currentBuild), packagePath_},
        [self = shared_from_this()](std::optional<int> status) { self->open(status); });
}

void UpdateInstallation::open(std::optional<int> verifierStatus) {
    if (verifierStatus == kOtherBuildStatus) {
        fail(kOtherBuildText);
        return;
    }
    if (verifierStatus != 0) {
        fail(kNotApprovedText);
        return;
    }
    platform::services().processes->openWithDefaultApplication(
        packagePath_, [self = shared_from_this()](std::optional<int> openerStatus) {
            if (!openerStatus) {
                self->fail(kOpenFailedText);
            } else {
                self->finish(std::nullopt);
            }
        });
}

// Nothing of a failed run is kept: its files were not opened, and the next run has its own.
void UpdateInstallation::fail(const std::string& text) {
    if (!directory_.empty()) platform::services().files->removePrivateDirectory(directory_);
    finish(text);
}

void UpdateInstallation::finish(std::optional<std::string> error) {
    if (auto completion = std::move(completion_)) completion(std::move(error));
}

}  // namespace mivu
