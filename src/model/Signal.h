#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "model/Subscription.h"

namespace mivu {

// Receivers called synchronously, in the order they subscribed. A receiver may subscribe or
// cancel (itself or others) while a value is being sent: one cancelled during a send is not
// called any more, one added during a send first hears the next one.
template <class... Values>
class Signal {
  public:
    using Receiver = std::function<void(const Values&...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription subscribe(Receiver receiver) {
        auto entry = std::make_shared<Entry>(Entry{std::move(receiver), true});
        entries_->push_back(entry);
        std::weak_ptr<Entries> entries = entries_;
        return Subscription([entries, weakEntry = std::weak_ptr<Entry>(entry)] {
            auto ending = weakEntry.lock();
            if (!ending) return;
            ending->active = false;
            if (auto list = entries.lock()) std::erase(*list, ending);
        });
    }

    void send(const Values&... values) const {
        // A copy, so that receivers may change the list; it also keeps every receiver alive
        // while it runs, even when its subscription ends inside the call.
        Entries current = *entries_;
        for (const auto& entry : current) {
            if (entry->active) entry->receiver(values...);
        }
    }

  private:
    struct Entry {
        Receiver receiver;
        bool active;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace mivu
