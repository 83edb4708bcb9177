#include "platform/sim/SimEventTap.h"

#include <utility>

namespace mivu::platform::sim {

struct SimEventTapState {
    int tapsCreated = 0;
    uint64_t mask = 0;
    int64_t ownEventUserData = 0;
    EventTapCallback callback;
    bool enabled = false;
    int enableCount = 0;
    bool locationNeeded = true;
    // Which tap is live; a tap destroyed or replaced stops receiving.
    uint64_t liveTap = 0;
};

namespace {

class SimEventTap final : public EventTap {
  public:
    SimEventTap(std::shared_ptr<SimEventTapState> state, uint64_t number)
        : state_(std::move(state)), number_(number) {}
    ~SimEventTap() override {
        if (state_->liveTap != number_) return;
        state_->liveTap = 0;
        state_->enabled = false;
        state_->callback = nullptr;
    }

    void enable() override {
        if (state_->liveTap != number_) return;
        state_->enabled = true;
        ++state_->enableCount;
    }
    void disable() override {
        if (state_->liveTap != number_) return;
        state_->enabled = false;
    }
    void setLocationNeeded(bool needed) override {
        if (state_->liveTap != number_) return;
        state_->locationNeeded = needed;
    }

  private:
    std::shared_ptr<SimEventTapState> state_;
    uint64_t number_;
};

}  // namespace

SimEventTapFacility::SimEventTapFacility() : state_(std::make_shared<SimEventTapState>()) {}

SimEventTapFacility::~SimEventTapFacility() = default;

std::unique_ptr<EventTap> SimEventTapFacility::createTap(uint64_t mask, int64_t ownEventUserData,
                                                         EventTapCallback callback) {
    if (!permitted) return nullptr;
    ++state_->tapsCreated;
    state_->mask = mask;
    state_->ownEventUserData = ownEventUserData;
    state_->callback = std::move(callback);
    state_->enabled = false;
    state_->locationNeeded = true;
    state_->liveTap = static_cast<uint64_t>(state_->tapsCreated);
    return std::make_unique<SimEventTap>(state_, state_->liveTap);
}

std::string SimEventTapFacility::whyNoTap() const {
    return refusal.empty() ? EventTapFacility::whyNoTap() : refusal;
}

int SimEventTapFacility::tapsCreated() const {
    return state_->tapsCreated;
}

uint64_t SimEventTapFacility::lastMask() const {
    return state_->mask;
}

int64_t SimEventTapFacility::lastOwnEventUserData() const {
    return state_->ownEventUserData;
}

bool SimEventTapFacility::isEnabled() const {
    return state_->liveTap != 0 && state_->enabled;
}

int SimEventTapFacility::enableCount() const {
    return state_->enableCount;
}

bool SimEventTapFacility::isLocationNeeded() const {
    return state_->locationNeeded;
}

std::optional<EventRecord> SimEventTapFacility::deliver(uint32_t type, const EventRecord& event) {
    if (!isEnabled() || (state_->mask & eventMaskBit(type)) == 0) return event;
    // A copy, so that a callback that replaces the tap does not destroy the function it runs in.
    EventTapCallback callback = state_->callback;
    return callback(type, event);
}

std::optional<EventRecord> SimEventTapFacility::disableTap(uint32_t notification) {
    EventRecord event;
    if (state_->liveTap == 0) return event;
    state_->enabled = false;
    EventTapCallback callback = state_->callback;
    event.type = notification;
    return callback(notification, event);
}

EventRecord nativePointerEvent(uint32_t type, Point location, uint64_t sender) {
    uint32_t button = kCGMouseButtonLeft;
    if (type == kCGEventRightMouseDown || type == kCGEventRightMouseUp ||
        type == kCGEventRightMouseDragged)
        button = kCGMouseButtonRight;
    if (type == kCGEventOtherMouseDown || type == kCGEventOtherMouseUp ||
        type == kCGEventOtherMouseDragged)
        button = kCGMouseButtonCenter;
    EventRecord event = type == kCGEventScrollWheel
                            ? EventRecord::scrollWheel(kCGScrollEventUnitLine, 1, -1, 0, 0)
                            : EventRecord::mouse(type, location, button);
    event.location = location;
    event.setIntegerValueField(kCGEventSenderRegistryEntryID, static_cast<int64_t>(sender));
    return event;
}

}  // namespace mivu::platform::sim
