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

enum class Refusal {
    none,
    // The signature is missing, malformed or not the vendor's for these bytes.
    signature,
    // Signed, but not the build that was asked for.
    build,
};

struct Verdict {
    bool approved = false;
    Refusal refusal = Refusal::none;
    // Why the package is not approved; empty when it is.
    std::string reason;
};

// What the package's own control data must say: its build (the number after the last "+" of its
// Version, as the packaging writes it) is exactly `build` and greater than `newerThan`. A signature covers
// bytes only; an older package the vendor once signed is still validly signed.
struct BuildRequirement {
    int64_t build = 0;
    int64_t newerThan = 0;
};

// Approves the package when `signaturePath` holds a 64-byte Ed25519 signature, made with the
// key's private half, of the package's SHA-512 digest, and, when a requirement is given, the
// signed package is of that build. The package is read in pieces, so a package of any size takes
// the same memory; its control data is read (by `dpkgDeb --field`) from the very file whose
// signature was checked. Neither file may be a symbolic link.
Verdict verifyPackage(const std::string& packagePath, const std::string& signaturePath,
                      const PublicKey& key,
                      const std::optional<BuildRequirement>& requirement = std::nullopt,
                      const std::string& dpkgDeb = "/usr/bin/dpkg-deb");

// The build a Debian Version names: the decimal digits after its last "+"; absent without them.
std::optional<int64_t> buildOfVersion(std::string_view version);

}  // namespace mivu::verify
