#include "platform/linux/LinuxFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace mivu::platform::linux {
namespace {

// Copies into a new file at `to`: O_EXCL fails on anything already there, a link included.
bool copyIntoNewFile(const std::string& from, const std::string& to) {
    int source = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) return false;
    int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool copied = target >= 0;
    std::vector<char> buffer(64 * 1024);
    while (copied) {
        ssize_t count = read(source, buffer.data(), buffer.size());
        if (count <= 0) {
            copied = count == 0;
            break;
        }
        copied = write(target, buffer.data(), static_cast<size_t>(count)) == count;
    }
    close(source);
    if (target >= 0 && close(target) != 0) copied = false;
    if (!copied && target >= 0) unlink(to.c_str());
    return copied;
}

}  // namespace

std::string LinuxFileFacility::temporaryDirectory() const {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string directory = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

bool LinuxFileFacility::removeItem(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

// A hard link fails with EEXIST on anything at `to` and never follows a link there; across file
// systems the contents go into a new file instead.
bool LinuxFileFacility::moveItem(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP) return false;
    if (!copyIntoNewFile(from, to)) return false;
    unlink(from.c_str());
    return true;
}

}  // namespace mivu::platform::linux
