#include "support/PackageSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace mivu::test {

std::string testSigningKeyPath() {
    return std::string(MIVU_TEST_DATA) + "/update/test-signing-key.pem";
}

std::string otherSigningKeyPath() {
    return std::string(MIVU_TEST_DATA) + "/update/other-signing-key.pem";
}

std::string sha512(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr) != 1) {
        throw std::runtime_error("SHA-512 failed");
    }
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string ed25519Sign(const std::string& message, const std::string& privateKeyPath) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(privateKeyPath.c_str(), "r"),
                                                            std::fclose);
    if (!file) throw std::runtime_error("no key file " + privateKeyPath);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        throw std::runtime_error("cannot sign with " + privateKeyPath);
    }
    std::string signature(64, '\0');
    size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    signature.resize(length);
    return signature;
}

std::string debianPackage(const std::string& version, size_t payloadBytes) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "mivu-deb-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fs::path root = fs::path(pattern) / "root";
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "usr/share/doc/mivutouch");
    std::ofstream(root / "DEBIAN/control")
        << "Package: mivutouch\nVersion: " << version
        << "\nArchitecture: all\nMaintainer: Mivu Touch <support@mivutouch.invalid>\n"
           "Description: test package\n";
    std::ofstream(root / "usr/share/doc/mivutouch/README") << "version " << version << "\n";
    std::string payload(payloadBytes, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : payload) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    std::ofstream(root / "usr/share/doc/mivutouch/payload", std::ios::binary) << payload;
    std::string deb = pattern + "/package.deb";
    std::string command = "dpkg-deb --root-owner-group -Zgzip --build '" + root.string() + "' '" +
                          deb + "' >/dev/null 2>&1";
    bool built = std::system(command.c_str()) == 0;
    std::ostringstream bytes;
    bytes << std::ifstream(deb, std::ios::binary).rdbuf();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    if (!built) throw std::runtime_error("dpkg-deb could not build a package of " + version);
    return bytes.str();
}

std::string signPackage(const std::string& package, const std::string& privateKeyPath) {
    return ed25519Sign(sha512(package), privateKeyPath);
}

}  // namespace mivu::test
