#include "platform/linux/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace mivu::platform::linux {

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int number) {
    int savedErrno = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    (void)!write(gSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
}  // namespace

TerminationSignals::TerminationSignals(std::shared_ptr<RunLoop> runLoop,
                                       std::function<void()> onSignal)
    : runLoop_(std::move(runLoop)), onSignal_(std::move(onSignal)) {
    if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    watch_ = runLoop_->watchFd(gSignalPipe[0], RunLoop::FdEvent::Readable, [this] { drain(); });
    setHandler(onTerminationSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!watch_.isActive() && gSignalPipe[0] < 0) return;
    watch_.cancel();
    setHandler(SIG_DFL);
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (delivered_) return;
    delivered_ = true;
    setHandler(SIG_DFL);
    if (onSignal_) onSignal_();
}

}  // namespace mivu::platform::linux
