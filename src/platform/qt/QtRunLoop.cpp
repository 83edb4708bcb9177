#include "platform/qt/QtRunLoop.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>

namespace mivu::platform::qt {

namespace {
int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000), 2.0e9));
}
}  // namespace

QtRunLoop::QtRunLoop() = default;

QtRunLoop::~QtRunLoop() {
    for (auto& posted : posted_) *posted.active = false;
}

double QtRunLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

Cancellable QtRunLoop::post(Work work) {
    auto active = std::make_shared<bool>(true);
    posted_.push_back({std::move(work), active});
    if (!drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            context_.get(), [this] { runPosted(); }, Qt::QueuedConnection);
    }
    return Cancellable(active);
}

// Work posted while draining runs in the same turn, as the run loop's contract says.
void QtRunLoop::runPosted() {
    drainQueued_ = false;
    while (!posted_.empty()) {
        Posted next = std::move(posted_.front());
        posted_.pop_front();
        if (*next.active) {
            *next.active = false;
            next.work();
        }
    }
}

Cancellable QtRunLoop::after(double seconds, Work work) {
    auto active = std::make_shared<bool>(true);
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, context_.get(),
                       [this, active, work = std::move(work)] {
                           runPosted();
                           if (!*active) return;
                           *active = false;
                           work();
                       });
    return Cancellable(active);
}

Cancellable QtRunLoop::every(double seconds, Work work) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return Cancellable();
    auto active = std::make_shared<bool>(true);
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(1, milliseconds(seconds)));
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, active, work = std::move(work)] {
        runPosted();
        if (!*active) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        work();
    });
    timer->start();
    return Cancellable(active);
}

Cancellable QtRunLoop::watchFd(int fd, FdEvent event, Work work) {
    auto active = std::make_shared<bool>(true);
    auto* notifier = new QSocketNotifier(
        fd, event == FdEvent::Readable ? QSocketNotifier::Read : QSocketNotifier::Write,
        context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, active, work = std::move(work)] {
                         if (!*active) {
                             notifier->setEnabled(false);
                             notifier->deleteLater();
                             return;
                         }
                         work();
                     });
    return Cancellable(active);
}

}  // namespace mivu::platform::qt
