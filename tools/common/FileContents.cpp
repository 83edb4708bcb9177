#include "common/FileContents.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mivu::tools {

platform::hid::Result<std::string> readFileContents(const std::string& path) {
    using Contents = platform::hid::Result<std::string>;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Contents::failure(path + ": cannot read: " + std::strerror(errno));
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return Contents::failure(path + ": cannot read: " + std::strerror(errno));
    return contents.str();
}

}  // namespace mivu::tools
