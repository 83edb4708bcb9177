#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "model/Signal.h"
#include "model/Subscription.h"
#include "platform/Services.h"

namespace mivu {

// An observable property. Every assignment first fires the owner's will-change signal, then
// hands the new value to every subscriber, and only then stores it: a subscriber that reads the
// property during the delivery still sees the old value. Assigning an equal value notifies too.
template <class T>
class Published {
  public:
    using Receiver = std::function<void(const T&)>;

    explicit Published(T initial, const Signal<>* willChange = nullptr)
        : value_(std::move(initial)), willChange_(willChange) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }

    void set(T newValue) {
        if (willChange_) willChange_->send();
        changes_.send(newValue);
        value_ = std::move(newValue);
    }
    Published& operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }

    // Delivers the current value at once and then every later one, synchronously within the
    // assignment, while the handle lives.
    [[nodiscard]] Subscription subscribe(Receiver receiver) {
        Subscription subscription = changes_.subscribe(receiver);
        receiver(value_);
        return subscription;
    }

    // Like subscribe(), but each value (the current one too) reaches the receiver later, posted
    // to the main run loop; values still in flight when the handle ends are dropped.
    [[nodiscard]] Subscription subscribeOnMainQueue(Receiver receiver) {
        auto live = std::make_shared<bool>(true);
        auto inner = std::make_shared<Subscription>(subscribe([live, receiver](const T& value) {
            platform::services().runLoop->post([live, receiver, value] {
                if (*live) receiver(value);
            });
        }));
        return Subscription([live, inner] {
            *live = false;
            inner->cancel();
        });
    }

  private:
    T value_;
    const Signal<>* willChange_;
    Signal<T> changes_;
};

}  // namespace mivu
