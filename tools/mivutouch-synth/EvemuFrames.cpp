#include "EvemuFrames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "SynthLimits.h"

namespace mivu::synth {

namespace {

using platform::hid::Result;

// The most slots a recording may use: far beyond any touchscreen, and a bound on memory.
constexpr int64_t kMaxSlot = 255;

std::string lineText(const EvemuEvent& event) {
    return "line " + std::to_string(event.line) + ": ";
}

class Positions {
  public:
    explicit Positions(const PositionRanges& ranges) : ranges_(ranges) {}
    ContactState at(int64_t x, int64_t y) const {
        return {fraction(x, ranges_.x), fraction(y, ranges_.y), true};
    }
    // Raw distance, for matching anonymous contacts.
    static double distance(const std::pair<int64_t, int64_t>& a,
                           const std::pair<int64_t, int64_t>& b) {
        return std::hypot(static_cast<double>(a.first - b.first),
                          static_cast<double>(a.second - b.second));
    }

  private:
    static double fraction(int64_t value, const EvemuAxis& axis) {
        if (axis.maximum <= axis.minimum) return 0;
        double f = static_cast<double>(value - axis.minimum) /
                   static_cast<double>(axis.maximum - axis.minimum);
        return std::clamp(f, 0.0, 1.0);
    }
    PositionRanges ranges_;
};

// Protocol B: each slot carries one contact at a time, its values kept between frames (the kernel
// sends only what changed, a new contact's position included).
class SlotDecoder {
  public:
    SlotDecoder(const Positions& positions, double start) : positions_(positions), start_(start) {}

    std::string handle(const EvemuEvent& event, std::vector<Frame>& frames) {
        if (event.type == evdev::kEventSync && event.code == evdev::kSyncReport) {
            endFrame(event.time, frames);
            return {};
        }
        if (event.type != evdev::kEventAbsolute) return {};
        switch (event.code) {
            case evdev::kSlot:
                if (event.value < 0 || event.value > kMaxSlot) {
                    return "slot " + std::to_string(event.value) + " is outside 0 to " +
                           std::to_string(kMaxSlot);
                }
                current_ = event.value;
                break;
            case evdev::kTrackingID: {
                auto& slot = slots_[current_];
                if (event.value >= 0 && slot.trackingID >= 0 && slot.trackingID != event.value) {
                    slot.replaced = true;
                }
                slot.trackingID = event.value;
                break;
            }
            case evdev::kPositionX:
                slots_[current_].x = event.value;
                break;
            case evdev::kPositionY:
                slots_[current_].y = event.value;
                break;
            default:
                break;
        }
        return {};
    }

  private:
    struct Slot {
        int64_t trackingID = -1;
        std::optional<int64_t> x, y;
        bool replaced = false;  // a new tracking ID came without the old one ending
    };

    void endFrame(double time, std::vector<Frame>& frames) {
        double at = time - start_;
        Frame lifts{at, {}};
        for (auto& [id, slot] : slots_) {
            if (!slot.replaced) continue;
            slot.replaced = false;
            auto reported = touching_.find(id);
            if (reported == touching_.end()) continue;
            lifts.contacts[id] = {reported->second.x, reported->second.y, false};
            touching_.erase(reported);
        }
        if (!lifts.contacts.empty()) {
            for (const auto& [id, state] : touching_) lifts.contacts.emplace(id, state);
            frames.push_back(std::move(lifts));
        }
        Frame frame{at, {}};
        std::map<int64_t, ContactState> touching;
        for (const auto& [id, slot] : slots_) {
            if (slot.trackingID >= 0 && slot.x && slot.y) {
                touching[id] = positions_.at(*slot.x, *slot.y);
                frame.contacts[id] = touching[id];
            } else if (auto reported = touching_.find(id); reported != touching_.end()) {
                frame.contacts[id] = {reported->second.x, reported->second.y, false};
            }
        }
        touching_ = std::move(touching);
        if (!frame.contacts.empty()) frames.push_back(std::move(frame));
    }

    const Positions& positions_;
    double start_;
    int64_t current_ = 0;
    std::map<int64_t, Slot> slots_;
    std::map<int64_t, ContactState> touching_;  // the contacts on the surface in the last frame
};

// Protocol A: every frame lists every contact on the surface, none with an identity.
class AnonymousDecoder {
  public:
    AnonymousDecoder(const Positions& positions, double start)
        : positions_(positions), start_(start) {}

    std::string handle(const EvemuEvent& event, std::vector<Frame>& frames) {
        if (event.type == evdev::kEventSync && event.code == evdev::kSyncMultiTouchReport) {
            return endContact();
        }
        if (event.type == evdev::kEventSync && event.code == evdev::kSyncReport) {
            auto error = endContact();
            if (error.empty()) endFrame(event.time, frames);
            return error;
        }
        if (event.type != evdev::kEventAbsolute) return {};
        if (event.code == evdev::kPositionX) pendingX_ = event.value;
        if (event.code == evdev::kPositionY) pendingY_ = event.value;
        return {};
    }

  private:
    using Raw = std::pair<int64_t, int64_t>;

    std::string endContact() {
        bool any = pendingX_ || pendingY_;
        bool both = pendingX_ && pendingY_;
        if (both) contacts_.emplace_back(*pendingX_, *pendingY_);
        pendingX_.reset();
        pendingY_.reset();
        // An empty SYN_MT_REPORT says that no contact is on the surface.
        if (any && !both) return "a contact without both ABS_MT_POSITION_X and _Y";
        if (contacts_.size() > static_cast<size_t>(kMaxSlot) + 1) {
            return "more than " + std::to_string(kMaxSlot + 1) + " contacts in one frame";
        }
        return {};
    }

    void endFrame(double time, std::vector<Frame>& frames) {
        std::vector<std::tuple<double, int64_t, size_t>> pairs;  // distance, old ID, new contact
        for (const auto& [id, raw] : previous_) {
            for (size_t i = 0; i < contacts_.size(); ++i) {
                pairs.emplace_back(Positions::distance(raw, contacts_[i]), id, i);
            }
        }
        std::sort(pairs.begin(), pairs.end());
        std::map<int64_t, Raw> matched;
        std::vector<bool> placed(contacts_.size(), false);
        for (const auto& [distance, id, i] : pairs) {
            if (placed[i] || matched.contains(id)) continue;
            matched[id] = contacts_[i];
            placed[i] = true;
        }
        for (size_t i = 0; i < contacts_.size(); ++i) {
            if (placed[i]) continue;
            int64_t id = 0;
            while (matched.contains(id) || previous_.contains(id)) ++id;
            matched[id] = contacts_[i];
        }
        Frame frame{time - start_, {}};
        for (const auto& [id, raw] : matched)
            frame.contacts[id] = positions_.at(raw.first, raw.second);
        for (const auto& [id, raw] : previous_) {
            if (!matched.contains(id)) {
                auto lifted = positions_.at(raw.first, raw.second);
                lifted.onSurface = false;
                frame.contacts[id] = lifted;
            }
        }
        previous_ = std::move(matched);
        contacts_.clear();
        if (!frame.contacts.empty()) frames.push_back(std::move(frame));
    }

    const Positions& positions_;
    double start_;
    std::optional<int64_t> pendingX_, pendingY_;
    std::vector<Raw> contacts_;        // the contacts of the frame so far
    std::map<int64_t, Raw> previous_;  // the contacts of the last frame, by ID
};

bool usesProtocolA(const EvemuRecording& recording) {
    return std::any_of(recording.events.begin(), recording.events.end(), [](const auto& event) {
        return event.type == evdev::kEventSync && event.code == evdev::kSyncMultiTouchReport;
    });
}

template <class Decoder>
Result<std::vector<Frame>> decode(const EvemuRecording& recording, Decoder decoder) {
    std::vector<Frame> frames;
    bool dropped = false;
    for (const auto& event : recording.events) {
        if (event.type == evdev::kEventSync && event.code == evdev::kSyncDropped) {
            dropped = true;
            continue;
        }
        if (dropped) {
            dropped = !(event.type == evdev::kEventSync && event.code == evdev::kSyncReport);
            continue;
        }
        if (event.time - recording.events.front().time > kMaxTime) {
            return Result<std::vector<Frame>>::failure(
                lineText(event) + "more than " + std::to_string(static_cast<long long>(kMaxTime)) +
                " s after the first event");
        }
        auto error = decoder.handle(event, frames);
        if (!error.empty()) return Result<std::vector<Frame>>::failure(lineText(event) + error);
    }
    return frames;
}

}  // namespace

Result<std::vector<Frame>> framesOf(const EvemuRecording& recording, const PositionRanges& ranges) {
    Positions positions(ranges);
    double start = recording.events.empty() ? 0 : recording.events.front().time;
    if (usesProtocolA(recording)) return decode(recording, AnonymousDecoder(positions, start));
    return decode(recording, SlotDecoder(positions, start));
}

namespace {
bool touching(const Frame& frame) {
    return std::any_of(frame.contacts.begin(), frame.contacts.end(),
                       [](const auto& contact) { return contact.second.onSurface; });
}
}  // namespace

double medianTouchingInterval(const std::vector<Frame>& frames) {
    std::vector<double> intervals;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        double interval = frames[i + 1].time - frames[i].time;
        if (touching(frames[i]) && interval > 0) intervals.push_back(interval);
    }
    if (intervals.empty()) return 0;
    auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return std::max(*middle, kMinInterval);
}

void emitWithRepeats(const std::vector<Frame>& frames, double interval,
                     const std::function<void(const Frame&)>& emit) {
    for (size_t i = 0; i < frames.size(); ++i) {
        emit(frames[i]);
        if (interval <= 0 || i + 1 == frames.size()) continue;
        Frame repeat{frames[i].time, {}};
        for (const auto& [id, state] : frames[i].contacts) {
            if (state.onSurface) repeat.contacts[id] = state;
        }
        if (repeat.contacts.empty()) continue;
        double until = std::min(frames[i + 1].time - interval / 2, frames[i].time + kMaxDuration);
        for (int64_t k = 1;; ++k) {
            repeat.time = frames[i].time + static_cast<double>(k) * interval;
            if (repeat.time > until) break;
            emit(repeat);
        }
    }
}

}  // namespace mivu::synth
