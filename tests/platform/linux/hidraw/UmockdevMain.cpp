// The hidraw tests need umockdev's preload library, which diverts /sys, /dev, the udev netlink
// socket and ioctl() into a testbed. Started without it, the program starts itself again under
// umockdev-wrapper; AddressSanitizer must then tolerate a library loaded ahead of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void addAsanOption() {
    std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    if (options.find("verify_asan_link_order") != std::string::npos) return;
    options += (options.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// umockdev_in_mock_environment() only answers true once a testbed exists.
bool underUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::string(preload).find("libumockdev-preload") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (!underUmockdev()) {
        addAsanOption();
        std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("umockdev-wrapper");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
