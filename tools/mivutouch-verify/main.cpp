// mivutouch-verify [--build N --newer-than M] PACKAGE: approves an update package before the
// application opens it.
// Exit status 0: PACKAGE carries a valid signature (PACKAGE + ".sig") by the vendor's key, which
// is built into this program, and, with --build, its control data names build N, which is greater
// than M; 1: the signature is not valid; 2: wrong use; 3: validly signed, but another build.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "mivutouch-verify/PackageVerification.h"

#ifndef MIVU_UPDATE_PUBLIC_KEY
#error "MIVU_UPDATE_PUBLIC_KEY names the vendor's public key"
#endif

namespace {

constexpr int kApproved = 0;
constexpr int kNotApproved = 1;
constexpr int kWrongUse = 2;
constexpr int kOtherBuild = 3;

std::optional<int64_t> number(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

struct Arguments {
    std::string package;
    std::optional<mivu::verify::BuildRequirement> requirement;
};

// PACKAGE alone, or "--build N --newer-than M PACKAGE".
std::optional<Arguments> parse(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') return Arguments{argv[1], {}};
    if (argc != 6 || std::strcmp(argv[1], "--build") != 0 ||
        std::strcmp(argv[3], "--newer-than") != 0 || argv[5][0] == '\0') {
        return std::nullopt;
    }
    auto build = number(argv[2]);
    auto newerThan = number(argv[4]);
    if (!build || !newerThan) return std::nullopt;
    return Arguments{argv[5], mivu::verify::BuildRequirement{*build, *newerThan}};
}

}  // namespace

int main(int argc, char** argv) {
    auto arguments = parse(argc, argv);
    if (!arguments) {
        std::fputs("usage: mivutouch-verify [--build N --newer-than M] PACKAGE\n", stderr);
        return kWrongUse;
    }
    auto key = mivu::verify::parsePublicKey(MIVU_UPDATE_PUBLIC_KEY);
    if (!key) {
        std::fputs("mivutouch-verify: this build has no vendor key; no package is approved\n",
                   stderr);
        return kNotApproved;
    }
    const std::string& package = arguments->package;
    auto verdict =
        mivu::verify::verifyPackage(package, package + ".sig", *key, arguments->requirement);
    if (!verdict.approved) {
        std::fprintf(stderr, "mivutouch-verify: not approved: %s\n", verdict.reason.c_str());
        return verdict.refusal == mivu::verify::Refusal::build ? kOtherBuild : kNotApproved;
    }
    return kApproved;
}
