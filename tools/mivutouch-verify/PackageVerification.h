#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivu::verify {

using PublicKey = std::array<uint8_t, 32>;

// An Ed25519 public key written as 64 hexadecimal digits; absent for any other text.
std::optional<PublicKey> parsePublicKey(std::string_view hex);

struct Verdict {
    bool approved = false;
    // Why the package is not approved; empty when it is.
    std::string reason;
};

// Approves the package when `signaturePath` holds a 64-byte Ed25519 signature, made with the
// key's private half, of the package's SHA-512 digest. The package is read in pieces, so a
// package of any size takes the same memory. Neither file may be a symbolic link.
Verdict verifyPackage(const std::string& packagePath, const std::string& signaturePath,
                      const PublicKey& key);

}  // namespace mivu::verify
