#include "app/UpdateInstallation.h"

#include "platform/Services.h"

namespace mivu {
namespace {

// An Ed25519 signature is 64 bytes; anything much longer is not one.
constexpr uint64_t kMaxSignatureBytes = 1024;
// The longest wait for the server to send more of a package.
constexpr double kDownloadTimeout = 60;

bool isComplete(const platform::DownloadTaskResult& result) {
    return result.file && result.response && result.response->statusCode == 200 && !result.error;
}

}  // namespace

std::string downloadFailedText(const std::optional<platform::NetworkError>& error) {
    return "Downloaden lukte niet (" + (error ? error->description : "geen internet?") + ").";
}

void UpdateInstallation::start(UpdateInfo update, Options options, Completion completion) {
    auto installation = std::make_shared<UpdateInstallation>(std::move(update), std::move(options),
                                                             std::move(completion));
    installation->downloadPackage();
}

UpdateInstallation::UpdateInstallation(UpdateInfo update, Options options, Completion completion)
    : update_(std::move(update)), options_(std::move(options)), completion_(std::move(completion)) {
    std::string directory = platform::services().files->temporaryDirectory();
    packagePath_ = directory + "/" + packageFileName(update_.version);
    signaturePath_ = packagePath_ + ".sig";
}

platform::HTTPRequest UpdateInstallation::requestFor(std::string url, uint64_t maxBodyBytes) const {
    platform::HTTPRequest request;
    request.url = std::move(url);
    request.timeout = kDownloadTimeout;
    request.ignoresCache = true;
    request.maxBodyBytes = maxBodyBytes;
    request.redirectDomain = options_.vendorUpdateHost;
    return request;
}

void UpdateInstallation::downloadPackage() {
    platform::services().network->downloadTask(
        requestFor(update_.url.text, options_.maxPackageBytes),
        [self = shared_from_this()](platform::DownloadTaskResult result) {
            self->savePackage(std::move(result));
        });
}

void UpdateInstallation::savePackage(platform::DownloadTaskResult result) {
    if (!isComplete(result)) {
        fail(downloadFailedText(result.error));
        return;
    }
    auto& files = *platform::services().files;
    files.removeItem(packagePath_);
    if (!files.moveItem(*result.file, packagePath_)) {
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

// A package without a signature is not approved; a stale signature of an earlier download must
// not stand in for the missing one.
void UpdateInstallation::saveSignature(platform::DownloadTaskResult result) {
    auto& files = *platform::services().files;
    files.removeItem(signaturePath_);
    if (!isComplete(result)) {
        fail(kNotApprovedText);
        return;
    }
    if (!files.moveItem(*result.file, signaturePath_)) {
        fail(kSaveFailedText);
        return;
    }
    verify();
}

void UpdateInstallation::verify() {
    platform::services().processes->run(
        options_.verifierPath, {packagePath_},
        [self = shared_from_this()](std::optional<int> status) { self->open(status); });
}

void UpdateInstallation::open(std::optional<int> verifierStatus) {
    if (verifierStatus != 0) {
        fail(kNotApprovedText);
        return;
    }
    if (!platform::services().processes->openWithDefaultApplication(packagePath_)) {
        fail(kOpenFailedText);
        return;
    }
    if (completion_) completion_(std::nullopt);
}

void UpdateInstallation::fail(const std::string& text) {
    if (completion_) completion_(text);
}

}  // namespace mivu
