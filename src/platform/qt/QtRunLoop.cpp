#include "platform/qt/QtRunLoop.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace mivu::platform::qt {
namespace {

constexpr double kNanosPerSecond = 1e9;
constexpr int64_t kNanosPerMilli = 1'000'000;
// Far enough to mean "never" and small enough that now + it cannot overflow.
constexpr int64_t kFarFuture = INT64_MAX / 4;

std::shared_ptr<bool> activeFlag() {
    return std::make_shared<bool>(true);
}

QSocketNotifier::Type notifierType(RunLoop::FdEvent event) {
    return event == RunLoop::FdEvent::Readable ? QSocketNotifier::Read : QSocketNotifier::Write;
}

}  // namespace

QtRunLoop::QtRunLoop() {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, &context_, [this] { turn(); });
}

QtRunLoop::~QtRunLoop() = default;

QtRunLoop::Nanos QtRunLoop::toNanos(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    double nanos = std::round(seconds * kNanosPerSecond);
    if (nanos >= static_cast<double>(kFarFuture)) return kFarFuture;
    return static_cast<Nanos>(nanos);
}

QtRunLoop::Nanos QtRunLoop::nowNanos() const {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

double QtRunLoop::now() const {
    return static_cast<double>(nowNanos()) / kNanosPerSecond;
}

Cancellable QtRunLoop::post(Work work) {
    auto active = activeFlag();
    posted_.push_back({std::move(work), active});
    requestTurn();
    return Cancellable(active);
}

Cancellable QtRunLoop::after(double seconds, Work work) {
    auto active = activeFlag();
    schedule(nowNanos() + toNanos(seconds), Timer{std::move(work), active});
    return Cancellable(active);
}

Cancellable QtRunLoop::every(double seconds, Work work) {
    Nanos interval = std::isfinite(seconds) ? toNanos(seconds) : 0;
    if (interval == 0) return Cancellable(std::make_shared<bool>(false));
    auto active = activeFlag();
    Nanos origin = nowNanos();
    schedule(origin + interval, Timer{std::move(work), active, interval, origin});
    return Cancellable(active);
}

Cancellable QtRunLoop::watchFd(int fd, FdEvent event, Work work) {
    auto active = activeFlag();
    QPointer<QSocketNotifier> notifier = new QSocketNotifier(fd, notifierType(event), &context_);
    QObject::connect(notifier, &QSocketNotifier::activated, &context_,
                     [active, work = std::move(work)] {
                         if (*active) work();
                     });
    return Cancellable(active, [notifier] {
        if (!notifier) return;
        notifier->setEnabled(false);
        // The watch may be cancelled from its own work, inside the notifier's signal.
        notifier->deleteLater();
    });
}

void QtRunLoop::requestTurn() {
    if (turnRequested_) return;
    turnRequested_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            turnRequested_ = false;
            turn();
        },
        Qt::QueuedConnection);
}

void QtRunLoop::turn() {
    runPosted();
    while (runOneDueTimer()) runPosted();
    armWakeTimer();
}

void QtRunLoop::runPosted() {
    while (!posted_.empty()) {
        Posted next = std::move(posted_.front());
        posted_.pop_front();
        if (!*next.active) continue;
        *next.active = false;
        next.work();
    }
}

void QtRunLoop::schedule(Nanos at, Timer timer) {
    timers_.emplace(TimerKey{at, sequence_++}, std::move(timer));
    armWakeTimer();
}

void QtRunLoop::dropCancelledTimers() {
    while (!timers_.empty() && !*timers_.begin()->second.active) timers_.erase(timers_.begin());
}

bool QtRunLoop::runOneDueTimer() {
    dropCancelledTimers();
    if (timers_.empty()) return false;
    Nanos current = nowNanos();
    if (timers_.begin()->first.first > current) return false;
    Timer timer = std::move(timers_.extract(timers_.begin()).mapped());
    bool repeating = timer.interval > 0;
    if (!repeating) *timer.active = false;
    timer.work();
    if (!repeating || !*timer.active) return true;
    // The first multiple of the interval after now: runs missed while the thread was busy are
    // dropped rather than run back to back.
    Nanos elapsed = std::max(nowNanos(), current) - timer.origin;
    Nanos next = timer.origin + (elapsed / timer.interval + 1) * timer.interval;
    schedule(next, std::move(timer));
    return true;
}

void QtRunLoop::armWakeTimer() {
    dropCancelledTimers();
    if (timers_.empty()) {
        wake_.stop();
        return;
    }
    Nanos wait = std::max<Nanos>(timers_.begin()->first.first - nowNanos(), 0);
    // Whole milliseconds, rounded up: a precise Qt timer never fires early, so the wake-up finds
    // the timer due. Waits beyond Qt's range wake up early and arm again.
    Nanos millis = std::min<Nanos>((wait + kNanosPerMilli - 1) / kNanosPerMilli, INT_MAX);
    wake_.start(static_cast<int>(millis));
}

}  // namespace mivu::platform::qt
