#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mivu::test {

// Path of a file under tests/data.
std::string dataPath(const std::string& relative);
std::string readFile(const std::string& path);
// File names (not paths) of every bundled real descriptor under tests/data/hid, sorted.
std::vector<std::string> realDescriptorFiles();
// The descriptor bytes of a bundled real descriptor file, e.g. "3m_0596_0500.rdesc.txt".
// Aborts the test program when the file is missing or does not load.
std::vector<uint8_t> realDescriptor(const std::string& fileName);

}  // namespace mivu::test
