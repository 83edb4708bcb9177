#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/DescriptorParser.h"

namespace mivu::test {

// Bytes from hex pairs separated by blanks: "05 01 09 02".
inline std::vector<uint8_t> hexBytes(std::string_view hex) {
    std::vector<uint8_t> bytes;
    std::string pair;
    for (char c : hex) {
        if (c == ' ' || c == '\n') continue;
        pair += c;
        if (pair.size() == 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
            pair.clear();
        }
    }
    if (!pair.empty()) ADD_FAILURE() << "odd number of hex digits in " << hex;
    return bytes;
}

// The tree of a descriptor the test expects to parse.
inline platform::hid::ElementTree parseOrFail(std::string_view hex) {
    auto tree = platform::hid::parseReportDescriptor(hexBytes(hex));
    if (!tree) {
        ADD_FAILURE() << "does not parse: " << tree.error() << "\n  " << hex;
        return {};
    }
    return std::move(*tree);
}

// Names parameterized tests after the `name` member of each case.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& testInfo) const {
        return testInfo.param.name;
    }
};

}  // namespace mivu::test
