#include "platform/sim/SimRunLoop.h"

#include <algorithm>
#include <cmath>

namespace mivu::platform::sim {
namespace {

constexpr double kNanosPerSecond = 1e9;
// Far enough to mean "never" and small enough that now + it cannot overflow.
constexpr int64_t kFarFuture = INT64_MAX / 4;

std::shared_ptr<bool> activeFlag() {
    return std::make_shared<bool>(true);
}

}  // namespace

SimRunLoop::Nanos SimRunLoop::toNanos(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    double nanos = std::round(seconds * kNanosPerSecond);
    if (nanos >= static_cast<double>(kFarFuture)) return kFarFuture;
    return static_cast<Nanos>(nanos);
}

double SimRunLoop::toSeconds(Nanos nanos) {
    return static_cast<double>(nanos) / kNanosPerSecond;
}

double SimRunLoop::now() const {
    return toSeconds(now_);
}

Cancellable SimRunLoop::post(Work work) {
    auto active = activeFlag();
    posted_.push_back({std::move(work), active});
    return Cancellable(active);
}

Cancellable SimRunLoop::after(double seconds, Work work) {
    auto active = activeFlag();
    schedule(now_ + toNanos(seconds), Timer{std::move(work), active});
    return Cancellable(active);
}

Cancellable SimRunLoop::every(double seconds, Work work) {
    if (!std::isfinite(seconds) || seconds <= 0 || toNanos(seconds) == 0) {
        return Cancellable(std::make_shared<bool>(false));
    }
    auto active = activeFlag();
    schedule(now_ + toNanos(seconds), Timer{std::move(work), active, seconds, now_, 0});
    return Cancellable(active);
}

Cancellable SimRunLoop::watchFd(int fd, FdEvent event, Work work) {
    auto active = activeFlag();
    fdWatches_.push_back({fd, event, std::move(work), active});
    return Cancellable(active);
}

void SimRunLoop::schedule(Nanos at, Timer timer) {
    timers_.emplace(TimerKey{at, sequence_++}, std::move(timer));
}

void SimRunLoop::dropCancelledTimers() {
    while (!timers_.empty() && !*timers_.begin()->second.active) timers_.erase(timers_.begin());
}

void SimRunLoop::runPending() {
    while (!posted_.empty()) {
        Posted next = std::move(posted_.front());
        posted_.pop_front();
        if (!*next.active) continue;
        *next.active = false;
        next.work();
    }
}

bool SimRunLoop::runOneTimer(Nanos until) {
    dropCancelledTimers();
    if (timers_.empty() || timers_.begin()->first.first > until) return false;
    auto node = timers_.extract(timers_.begin());
    runTimer(node.key().first, std::move(node.mapped()));
    return true;
}

void SimRunLoop::runTimer(Nanos due, Timer timer) {
    now_ = due;
    bool repeating = timer.interval > 0;
    if (!repeating) *timer.active = false;
    timer.work();
    if (!repeating || !*timer.active) return;
    ++timer.runs;
    Nanos next = timer.origin + toNanos(timer.interval * static_cast<double>(timer.runs + 1));
    schedule(std::max(next, now_), std::move(timer));
}

void SimRunLoop::advance(double seconds) {
    Nanos end = now_ + toNanos(seconds);
    runPending();
    while (runOneTimer(end)) runPending();
    now_ = end;
}

bool SimRunLoop::runUntilIdle(double limit) {
    Nanos end = now_ + toNanos(limit);
    runPending();
    while (runOneTimer(end)) runPending();
    if (!hasPendingWork()) return false;
    now_ = end;
    return true;
}

std::optional<double> SimRunLoop::nextTimerTime() const {
    for (const auto& [key, timer] : timers_) {
        if (*timer.active) return toSeconds(key.first);
    }
    return std::nullopt;
}

bool SimRunLoop::hasPendingWork() const {
    bool posted = std::any_of(posted_.begin(), posted_.end(),
                              [](const Posted& work) { return *work.active; });
    return posted || nextTimerTime().has_value();
}

size_t SimRunLoop::fdWatchCount() const {
    return static_cast<size_t>(std::count_if(fdWatches_.begin(), fdWatches_.end(),
                                             [](const FdWatch& watch) { return *watch.active; }));
}

}  // namespace mivu::platform::sim
