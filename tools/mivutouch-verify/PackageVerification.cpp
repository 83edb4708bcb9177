#include "mivutouch-verify/PackageVerification.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <vector>

namespace mivu::verify {
namespace {

constexpr size_t kSignatureSize = 64;
constexpr size_t kChunkSize = 64 * 1024;

struct FileDescriptor {
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

// A regular file opened for reading, never through a symbolic link; -1 otherwise.
int openRegularFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::optional<std::vector<uint8_t>> sha512(int fd) {
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> chunk(kChunkSize);
    for (;;) {
        ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        if (EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(count)) != 1) {
            return std::nullopt;
        }
    }
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    digest.resize(length);
    return digest;
}

// The whole signature file when it is exactly one signature long.
std::optional<std::vector<uint8_t>> readSignature(int fd) {
    std::vector<uint8_t> signature(kSignatureSize + 1);
    size_t filled = 0;
    while (filled < signature.size()) {
        ssize_t count = read(fd, signature.data() + filled, signature.size() - filled);
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        filled += static_cast<size_t>(count);
    }
    if (filled != kSignatureSize) return std::nullopt;
    signature.resize(kSignatureSize);
    return signature;
}

bool signatureMatches(const std::vector<uint8_t>& signature, const std::vector<uint8_t>& digest,
                      const PublicKey& publicKey) {
    Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        EVP_PKEY_free);
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), digest.data(),
                            digest.size()) == 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The control data's Version of the open package, through dpkg-deb reading that same open file
// (its /proc/self/fd path in the child), so that nothing put at the path since counts.
std::optional<std::string> packageVersion(int package, const std::string& dpkgDeb) {
    constexpr int kChildPackage = 3;
    constexpr size_t kMaxVersion = 256;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        // Standard output first: the pipe may sit on descriptor 3. dup2 onto itself keeps
        // close-on-exec, so the package's own descriptor 3 is let through by hand.
        int null = open("/dev/null", O_RDWR);
        if (dup2(output[1], 1) < 0 || dup2(null, 0) < 0 || dup2(null, 2) < 0) _exit(127);
        bool inherited = package == kChildPackage ? fcntl(package, F_SETFD, 0) == 0
                                                  : dup2(package, kChildPackage) == kChildPackage;
        if (!inherited || lseek(kChildPackage, 0, SEEK_SET) != 0) _exit(127);
        std::string path = "/proc/self/fd/" + std::to_string(kChildPackage);
        execl(dpkgDeb.c_str(), dpkgDeb.c_str(), "--field", path.c_str(), "Version",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char buffer[512];
    ssize_t count = 0;
    while (child > 0 && (count = read(output[0], buffer, sizeof buffer)) > 0) {
        if (text.size() < kMaxVersion) text.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || text.size() >= kMaxVersion) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

Verdict buildVerdict(int package, const BuildRequirement& requirement, const std::string& dpkgDeb) {
    auto version = packageVersion(package, dpkgDeb);
    if (!version) return {false, Refusal::build, "the package has no readable control data"};
    auto build = buildOfVersion(*version);
    if (!build)
        return {false, Refusal::build, "the package's version " + *version + " names no build"};
    if (*build != requirement.build || *build <= requirement.newerThan) {
        return {false, Refusal::build,
                "the package is build " + std::to_string(*build) + ", not build " +
                    std::to_string(requirement.build) + " newer than " +
                    std::to_string(requirement.newerThan)};
    }
    return {true, Refusal::none, ""};
}

}  // namespace

std::optional<int64_t> buildOfVersion(std::string_view version) {
    size_t plus = version.rfind('+');
    if (plus == std::string_view::npos) return std::nullopt;
    std::string_view digits = version.substr(plus + 1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    int64_t build = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return build;
}

std::optional<PublicKey> parsePublicKey(std::string_view hex) {
    PublicKey key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (size_t i = 0; i < key.size(); ++i) {
        int high = hexValue(hex[2 * i]);
        int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return key;
}

Verdict verifyPackage(const std::string& packagePath, const std::string& signaturePath,
                      const PublicKey& key, const std::optional<BuildRequirement>& requirement,
                      const std::string& dpkgDeb) {
    auto refused = [](std::string reason) {
        return Verdict{false, Refusal::signature, std::move(reason)};
    };
    FileDescriptor package(openRegularFile(packagePath));
    if (package.fd < 0) return refused("package cannot be read as a regular file");
    FileDescriptor signatureFile(openRegularFile(signaturePath));
    if (signatureFile.fd < 0) return refused("no signature file " + signaturePath);
    auto signature = readSignature(signatureFile.fd);
    if (!signature) return refused("the signature file is not one Ed25519 signature");
    auto digest = sha512(package.fd);
    if (!digest) return refused("package cannot be read");
    if (!signatureMatches(*signature, *digest, key)) {
        return refused("the signature does not match the package and the vendor's key");
    }
    // Only a package known to be the vendor's is handed to another program to read.
    if (requirement) return buildVerdict(package.fd, *requirement, dpkgDeb);
    return {true, Refusal::none, ""};
}

}  // namespace mivu::verify
