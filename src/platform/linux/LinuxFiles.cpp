#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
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

std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// The user's cache directory: XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::string> cacheDirectory() {
    if (auto cache = absoluteVariable("XDG_CACHE_HOME")) return cache;
    if (auto home = absoluteVariable("HOME")) return *home + "/.cache";
    return std::nullopt;
}

// Each missing directory of `path` is made for this user only; existing ones stay as they are.
bool makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

LinuxFileFacility::LinuxFileFacility() {
    signal(SIGXFSZ, SIG_IGN);
}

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

// mkdtemp makes the directory with mode 0700 under a name of random letters, so no one else can
// have made or entered it first.
std::optional<std::string> LinuxFileFacility::makePrivateDirectory() {
    auto cache = cacheDirectory();
    if (!cache) return std::nullopt;
    std::string parent = *cache + "/mivutouch";
    if (!makeDirectories(parent)) return std::nullopt;
    std::string pattern = parent + "/update-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

// The directory holds only what this application put there: plain files, never subdirectories.
void LinuxFileFacility::removePrivateDirectory(const std::string& path) {
    int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return;
    if (DIR* entries = fdopendir(directory)) {
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") unlinkat(directory, name.c_str(), 0);
        }
        closedir(entries);
    } else {
        close(directory);
    }
    rmdir(path.c_str());
}

}  // namespace mivu::platform::linux
