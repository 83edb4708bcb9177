#include "platform/linux/PollRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace mivu::platform::linux {
namespace {

constexpr double kNanosPerSecond = 1e9;
constexpr int64_t kFarFuture = INT64_MAX / 4;
// The longest single wait of run(): a stop() from a signal handler is seen this late at worst.
constexpr double kLongestWait = 1.0;

std::shared_ptr<bool> activeFlag() {
    return std::make_shared<bool>(true);
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PollRunLoop::PollRunLoop()
    : PollRunLoop([start = monotonicSeconds()] { return monotonicSeconds() - start; }) {}

PollRunLoop::PollRunLoop(Clock clock) : clock_(std::move(clock)) {}

PollRunLoop::Nanos PollRunLoop::toNanos(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    double nanos = std::round(seconds * kNanosPerSecond);
    if (nanos >= static_cast<double>(kFarFuture)) return kFarFuture;
    return static_cast<Nanos>(nanos);
}

double PollRunLoop::toSeconds(Nanos nanos) {
    return static_cast<double>(nanos) / kNanosPerSecond;
}

PollRunLoop::Nanos PollRunLoop::nowNanos() const {
    return toNanos(clock_());
}

double PollRunLoop::now() const {
    return clock_();
}

Cancellable PollRunLoop::post(Work work) {
    auto active = activeFlag();
    posted_.push_back({std::move(work), active});
    return Cancellable(active);
}

Cancellable PollRunLoop::after(double seconds, Work work) {
    auto active = activeFlag();
    schedule(nowNanos() + toNanos(seconds), Timer{std::move(work), active});
    return Cancellable(active);
}

Cancellable PollRunLoop::every(double seconds, Work work) {
    if (!std::isfinite(seconds) || seconds <= 0 || toNanos(seconds) == 0) {
        return Cancellable(std::make_shared<bool>(false));
    }
    auto active = activeFlag();
    Nanos start = nowNanos();
    schedule(start + toNanos(seconds), Timer{std::move(work), active, seconds, start, 0});
    return Cancellable(active);
}

Cancellable PollRunLoop::watchFd(int fd, FdEvent event, Work work) {
    auto active = activeFlag();
    fdWatches_.push_back({fd, event, std::make_shared<Work>(std::move(work)), active});
    return Cancellable(active);
}

void PollRunLoop::schedule(Nanos at, Timer timer) {
    timers_.emplace(TimerKey{at, sequence_++}, std::move(timer));
}

void PollRunLoop::dropCancelled() {
    while (!timers_.empty() && !*timers_.begin()->second.active) timers_.erase(timers_.begin());
    std::erase_if(fdWatches_, [](const FdWatch& watch) { return !*watch.active; });
}

bool PollRunLoop::hasPosted() const {
    return std::any_of(posted_.begin(), posted_.end(),
                       [](const Posted& work) { return *work.active; });
}

bool PollRunLoop::runPosted() {
    bool ran = false;
    while (!posted_.empty()) {
        Posted next = std::move(posted_.front());
        posted_.pop_front();
        if (!*next.active) continue;
        *next.active = false;
        next.work();
        ran = true;
    }
    return ran;
}

bool PollRunLoop::pollFds(Nanos wait) {
    dropCancelled();
    std::vector<pollfd> fds;
    fds.reserve(fdWatches_.size());
    for (const auto& watch : fdWatches_) {
        short events = watch.event == FdEvent::Readable ? POLLIN : POLLOUT;
        fds.push_back({watch.fd, events, 0});
    }
    int timeout = static_cast<int>(std::min<Nanos>((wait + 999999) / 1000000, INT32_MAX));
    if (fds.empty()) {
        if (timeout > 0) poll(nullptr, 0, timeout);
        return false;
    }
    if (poll(fds.data(), fds.size(), timeout) <= 0) return false;
    // Copies: work may add or cancel watches.
    auto watches = fdWatches_;
    bool ran = false;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || !*watches[i].active) continue;
        if (fds[i].revents & POLLNVAL) {
            *watches[i].active = false;
            continue;
        }
        (*watches[i].work)();
        runPosted();
        ran = true;
    }
    return ran;
}

bool PollRunLoop::runOneDueTimer() {
    dropCancelled();
    if (timers_.empty() || timers_.begin()->first.first > nowNanos()) return false;
    auto node = timers_.extract(timers_.begin());
    Timer timer = std::move(node.mapped());
    bool repeating = timer.interval > 0;
    if (!repeating) *timer.active = false;
    timer.work();
    if (repeating && *timer.active) {
        ++timer.runs;
        Nanos next = timer.origin + toNanos(timer.interval * static_cast<double>(timer.runs + 1));
        schedule(std::max(next, nowNanos()), std::move(timer));
    }
    runPosted();
    return true;
}

bool PollRunLoop::runOnce(double maxWait) {
    bool ran = runPosted();
    Nanos wait = toNanos(maxWait);
    dropCancelled();
    if (hasPosted()) wait = 0;
    if (!timers_.empty())
        wait = std::min(wait, std::max<Nanos>(0, timers_.begin()->first.first - nowNanos()));
    ran = pollFds(wait) || ran;
    ran = runOneDueTimer() || ran;
    return ran;
}

void PollRunLoop::runDueWork() {
    while (runOnce(0)) {
    }
}

bool PollRunLoop::runUntil(const std::function<bool()>& done, double timeout) {
    double deadline = monotonicSeconds() + timeout;
    while (!done()) {
        double left = deadline - monotonicSeconds();
        if (left <= 0) return done();
        runOnce(std::min(left, kLongestWait));
    }
    return true;
}

void PollRunLoop::run() {
    stopped_ = false;
    while (!stopped_) runOnce(kLongestWait);
}

void PollRunLoop::stop() {
    stopped_ = true;
}

std::optional<double> PollRunLoop::nextTimerTime() const {
    for (const auto& [key, timer] : timers_) {
        if (*timer.active) return toSeconds(key.first);
    }
    return std::nullopt;
}

size_t PollRunLoop::fdWatchCount() const {
    return static_cast<size_t>(std::count_if(fdWatches_.begin(), fdWatches_.end(),
                                             [](const FdWatch& watch) { return *watch.active; }));
}

}  // namespace mivu::platform::linux
