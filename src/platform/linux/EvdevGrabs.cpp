#include "platform/linux/EvdevGrabs.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace mivu::platform::linux {

EvdevGrabs::~EvdevGrabs() {
    for (auto& [devnode, grab] : grabs_) letGo(grab);
}

void EvdevGrabs::letGo(Grab& grab) {
    if (grab.fd < 0) return;
    ioctl(grab.fd, EVIOCGRAB, 0);
    ::close(grab.fd);
    grab.fd = -1;
}

int EvdevGrabs::hold(const std::string& devnode) {
    auto existing = grabs_.find(devnode);
    if (existing != grabs_.end()) {
        ++existing->second.holds;
        return 0;
    }
    int fd = ::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (ioctl(fd, EVIOCGRAB, 1) < 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    grabs_.emplace(devnode, Grab{fd, 1});
    return 0;
}

void EvdevGrabs::release(const std::string& devnode) {
    auto it = grabs_.find(devnode);
    if (it == grabs_.end()) return;
    if (--it->second.holds > 0) return;
    letGo(it->second);
    grabs_.erase(it);
}

void EvdevGrabs::forget(const std::string& devnode) {
    auto it = grabs_.find(devnode);
    if (it == grabs_.end()) return;
    ::close(it->second.fd);
    grabs_.erase(it);
}

int EvdevGrabs::holdCount(const std::string& devnode) const {
    auto it = grabs_.find(devnode);
    return it == grabs_.end() ? 0 : it->second.holds;
}

}  // namespace mivu::platform::linux
