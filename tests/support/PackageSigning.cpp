#include "support/PackageSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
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

std::string signPackage(const std::string& package, const std::string& privateKeyPath) {
    return ed25519Sign(sha512(package), privateKeyPath);
}

}  // namespace mivu::test
