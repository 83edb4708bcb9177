#include "support/TestData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/hid/Recording.h"

namespace mivu::test {

std::string dataPath(const std::string& relative) { return std::string(MIVU_TEST_DATA) + "/" + relative; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> realDescriptorFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("hid"))) {
        auto name = entry.path().filename().string();
        if (name.ends_with(".rdesc.txt")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> realDescriptor(const std::string& fileName) {
    auto path = dataPath("hid/" + fileName);
    auto bytes = platform::hid::loadDescriptorBytes(readFile(path), path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        std::abort();
    }
    return *bytes;
}

}  // namespace mivu::test
