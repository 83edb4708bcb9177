/*
 * Reads a file into memory in pieces of 64 KiB, checking the size as it grows, and puts the path
 * in front of every error.
 */
#include "common/FileContents.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mivu::tools {

platform::hid::Result<std::string> readFileContents(const std::string& path) {
    using Contents = platform::hid::Result<std::string>;
    std::error_code error;
    // The error_code form does not throw; a path that does not exist gives false and fails at the
    // open below.
    if (std::filesystem::is_directory(path, error))
        return Contents::failure(path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Contents::failure(path + ": cannot read: " + std::strerror(errno));
    std::string contents;
    char chunk[1 << 16];
    // The last, short read fails but still delivers bytes, hence gcount(): 100000 bytes arrive as
    // 65536 and then 34464.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        contents.append(chunk, static_cast<size_t>(in.gcount()));
        if (contents.size() > kMaxFileBytes) {
            return Contents::failure(path + ": larger than " + std::to_string(kMaxFileBytes) +
                                     " bytes");
        }
    }
    if (in.bad()) return Contents::failure(path + ": cannot read: " + std::strerror(errno));
    return contents;
}

}  // namespace mivu::tools
