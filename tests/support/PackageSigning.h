#pragma once

#include <cstddef>
#include <string>

namespace mivu::test {

// The test keys of the update packages: the verifier the tests build trusts the first only.
std::string testSigningKeyPath();
std::string otherSigningKeyPath();
// The public half of the test signing key, as the test verifier has it built in.
inline constexpr const char* kTestPublicKeyHex =
    "44d31776a9d31f8a86e4e989bc58b822ada4a94700f2a6da1e841ec7f036d9fc";

// The SHA-512 digest of `bytes`.
std::string sha512(const std::string& bytes);
// An Ed25519 signature of `message` (64 bytes) with the private key in the PEM file.
std::string ed25519Sign(const std::string& message, const std::string& privateKeyPath);
// The bytes of a small Debian package "mivutouch" whose control data has the Version `version`,
// made with dpkg-deb; it carries `payloadBytes` of incompressible data besides.
std::string debianPackage(const std::string& version, size_t payloadBytes = 0);

// A package's detached signature as the vendor makes it: of the package's SHA-512 digest.
std::string signPackage(const std::string& package, const std::string& privateKeyPath);

}  // namespace mivu::test
