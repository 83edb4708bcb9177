// mivutouch-verify PACKAGE: approves an update package before the application opens it.
// Exit status 0: PACKAGE carries a valid signature (PACKAGE + ".sig") by the vendor's key, which
// is built into this program; 1: it does not; 2: wrong use.
#include <cstdio>
#include <string>

#include "mivutouch-verify/PackageVerification.h"

#ifndef MIVU_UPDATE_PUBLIC_KEY
#error "MIVU_UPDATE_PUBLIC_KEY names the vendor's public key"
#endif

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fputs("usage: mivutouch-verify PACKAGE\n", stderr);
        return 2;
    }
    auto key = mivu::verify::parsePublicKey(MIVU_UPDATE_PUBLIC_KEY);
    if (!key) {
        std::fputs("mivutouch-verify: this build has no vendor key; no package is approved\n",
                   stderr);
        return 1;
    }
    std::string package = argv[1];
    auto verdict = mivu::verify::verifyPackage(package, package + ".sig", *key);
    if (!verdict.approved) {
        std::fprintf(stderr, "mivutouch-verify: not approved: %s\n", verdict.reason.c_str());
        return 1;
    }
    return 0;
}
