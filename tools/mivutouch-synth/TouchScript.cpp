#include "TouchScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "SynthLimits.h"
#include "common/NumberText.h"
#include "platform/hid/TextExcerpt.h"

namespace mivu::synth {

namespace {

using platform::hid::quotedExcerpt;
using platform::hid::Result;
using tools::parseNumberText;
using Verb = Command::Verb;

std::string limitText(double value) {
    std::ostringstream text;
    text.precision(15);
    text << value;
    return text.str();
}

// ID:X,Y with X and Y from 0 to 1.
std::optional<Target> parseTarget(std::string_view word) {
    auto colon = word.find(':');
    auto comma = word.find(',', colon == word.npos ? 0 : colon);
    if (colon == word.npos || comma == word.npos) return std::nullopt;
    auto id = parseNumberText<int64_t>(word.substr(0, colon));
    auto x = parseNumberText<double>(word.substr(colon + 1, comma - colon - 1));
    auto y = parseNumberText<double>(word.substr(comma + 1));
    if (!id || !x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1) return std::nullopt;
    return Target{*id, *x, *y};
}

std::optional<double> parseSeconds(std::string_view word, double minimum, double maximum) {
    auto seconds = parseNumberText<double>(word);
    if (!seconds || *seconds < minimum || *seconds > maximum) return std::nullopt;
    return seconds;
}

// Splits a line into words; double quotes keep spaces inside a word and are dropped.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The clock and contacts of the device being parsed, followed without making frames, to check
// each command where it stands.
struct DeviceState {
    std::map<int64_t, bool> live;
    bool hasFrames = false;
    double time = 0;
    double interval = 0.01;

    void frames(int64_t count) {
        hasFrames = true;
        time += static_cast<double>(count) * interval;
    }
};

class ScriptParser {
  public:
    Result<TouchScript> parse(std::string_view text) {
        std::istringstream lines{std::string(text)};
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber_;
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            auto parts = wordsOf(line);
            if (parts.empty()) continue;
            auto error = command(parts);
            if (error.empty() && state_.time > kMaxTime) {
                error = "the clock passes " + limitText(kMaxTime) + " s";
            }
            if (!error.empty()) {
                return Result<TouchScript>::failure("line " + std::to_string(lineNumber_) + ": " +
                                                    error);
            }
        }
        if (script_.devices.empty()) return Result<TouchScript>::failure("no device line");
        return std::move(script_);
    }

  private:
    std::string command(const std::vector<std::string>& parts) {
        const auto& verb = parts[0];
        if (verb == "device") return device(parts);
        if (script_.devices.empty()) {
            return quotedExcerpt(verb) + " before the first device line";
        }
        if (verb == "interval") return interval(parts);
        if (verb == "at") return at(parts);
        if (verb == "hold" || verb == "wait") return holdOrWait(parts);
        if (verb == "down" || verb == "move") return moveOrDown(parts);
        if (verb == "up" || verb == "drop") return up(parts);
        if (verb == "repeat") return repeat(parts);
        return "unknown command " + quotedExcerpt(verb);
    }

    void add(Command command) { script_.devices.back().commands.push_back(std::move(command)); }

    std::string device(const std::vector<std::string>& parts) {
        if (parts.size() < 2) return "device needs a descriptor file";
        ScriptDevice device;
        device.descriptorPath = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            auto equals = parts[i].find('=');
            if (equals == std::string::npos) {
                return "expected key=value, got " + quotedExcerpt(parts[i]);
            }
            auto key = parts[i].substr(0, equals);
            auto value = parts[i].substr(equals + 1);
            if (key == "name") {
                device.name = value;
            } else if (key == "phys") {
                device.physicalPath = value;
            } else {
                return "unknown device key " + quotedExcerpt(key);
            }
        }
        script_.devices.push_back(std::move(device));
        state_ = DeviceState{};
        return "";
    }

    std::string interval(const std::vector<std::string>& parts) {
        auto seconds =
            parts.size() == 2 ? parseSeconds(parts[1], kMinInterval, kMaxInterval) : std::nullopt;
        if (!seconds) {
            return "interval must be above 0: from " + limitText(kMinInterval) + " to " +
                   limitText(kMaxInterval) + " seconds";
        }
        state_.interval = *seconds;
        add({.verb = Verb::interval, .seconds = *seconds});
        return "";
    }

    std::string at(const std::vector<std::string>& parts) {
        auto seconds = parts.size() == 2 ? parseSeconds(parts[1], 0, kMaxTime) : std::nullopt;
        if (!seconds) return "at needs one number of seconds from 0 to " + limitText(kMaxTime);
        state_.time = *seconds;
        add({.verb = Verb::at, .seconds = *seconds});
        return "";
    }

    std::string holdOrWait(const std::vector<std::string>& parts) {
        auto seconds = parts.size() == 2 ? parseSeconds(parts[1], 0, kMaxDuration) : std::nullopt;
        if (!seconds) {
            return parts[0] + " needs one number of seconds from 0 to " + limitText(kMaxDuration);
        }
        if (parts[0] == "hold") {
            state_.frames(framesFor(*seconds, state_.interval));
            add({.verb = Verb::hold, .seconds = *seconds});
        } else {
            state_.time += *seconds;
            add({.verb = Verb::wait, .seconds = *seconds});
        }
        return "";
    }

    std::string moveOrDown(const std::vector<std::string>& parts) {
        Command command{.verb = parts[0] == "down" ? Verb::down : Verb::move};
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "over") {
                auto seconds = i + 2 == parts.size() ? parseSeconds(parts[i + 1], 0, kMaxDuration)
                                                     : std::nullopt;
                if (!seconds) {
                    return "'over' needs one number of seconds from 0 to " +
                           limitText(kMaxDuration) + " at the end";
                }
                command.seconds = *seconds;
                break;
            }
            auto target = parseTarget(parts[i]);
            if (!target) {
                return "expected ID:X,Y with X and Y from 0 to 1, got " + quotedExcerpt(parts[i]);
            }
            if (command.verb == Verb::move && !state_.live.contains(target->id)) {
                return "contact " + std::to_string(target->id) + " is not down";
            }
            command.targets.push_back(*target);
        }
        if (command.targets.empty()) return parts[0] + " needs at least one ID:X,Y";
        for (const auto& target : command.targets) state_.live[target.id] = true;
        state_.frames(command.verb == Verb::down ? 1 : framesFor(command.seconds, state_.interval));
        add(std::move(command));
        return "";
    }

    std::string up(const std::vector<std::string>& parts) {
        Command command{.verb = parts[0] == "up" ? Verb::up : Verb::drop};
        for (size_t i = 1; i < parts.size(); ++i) {
            auto id = parseNumberText<int64_t>(parts[i]);
            if (!id) return "expected a contact ID, got " + quotedExcerpt(parts[i]);
            if (!state_.live.contains(*id)) return "contact " + parts[i] + " is not down";
            command.ids.push_back(*id);
        }
        if (command.ids.empty()) return parts[0] + " needs at least one contact ID";
        for (auto id : command.ids) state_.live.erase(id);
        if (command.verb == Verb::up) state_.frames(1);
        add(std::move(command));
        return "";
    }

    std::string repeat(const std::vector<std::string>& parts) {
        auto count = parts.size() == 2 ? parseNumberText<int64_t>(parts[1]) : std::nullopt;
        if (!count || *count < 1 || *count > kMaxRepeat) {
            return "repeat needs one whole number of frames from 1 to " +
                   std::to_string(kMaxRepeat);
        }
        if (!state_.hasFrames) return "repeat before the first frame";
        state_.frames(*count);
        add({.verb = Verb::repeat, .count = *count});
        return "";
    }

    TouchScript script_;
    DeviceState state_;
    int lineNumber_ = 0;
};

}  // namespace

Result<TouchScript> parseTouchScript(std::string_view text) {
    return ScriptParser().parse(text);
}

int64_t framesFor(double duration, double interval) {
    return std::max<int64_t>(1, std::llround(duration / interval));
}

std::optional<Frame> FrameSource::next() {
    while (step_ == steps_) {
        if (nextCommand_ == commands_.size()) return std::nullopt;
        step_ = 0;
        steps_ = begin(commands_[nextCommand_++]);
    }
    return frame(commands_[nextCommand_ - 1], step_++);
}

int64_t FrameSource::begin(const Command& command) {
    switch (command.verb) {
        case Verb::interval:
            interval_ = command.seconds;
            return 0;
        case Verb::at:
            time_ = command.seconds;
            return 0;
        case Verb::wait:
            time_ += command.seconds;
            return 0;
        case Verb::drop:
            // The contacts vanish from the reports without a lift, as a contact the firmware
            // loses.
            for (auto id : command.ids) live_.erase(id);
            return 0;
        case Verb::down:
            for (const auto& target : command.targets) {
                live_[target.id] = {target.x, target.y, true};
            }
            return 1;
        case Verb::move:
            moveStart_ = live_;
            return framesFor(command.seconds, interval_);
        case Verb::hold:
            return framesFor(command.seconds, interval_);
        case Verb::up:
            for (auto id : command.ids) live_[id].onSurface = false;
            return 1;
        case Verb::repeat:
            return command.count;
    }
    return 0;
}

Frame FrameSource::frame(const Command& command, int64_t step) {
    switch (command.verb) {
        case Verb::move: {
            // Straight lines from where the contacts were to their targets, one frame per
            // interval.
            double share = static_cast<double>(step + 1) / static_cast<double>(steps_);
            for (const auto& target : command.targets) {
                const auto& from = moveStart_[target.id];
                live_[target.id] = {from.x + (target.x - from.x) * share,
                                    from.y + (target.y - from.y) * share, true};
            }
            return emit(live_);
        }
        case Verb::up: {
            Frame lift = emit(live_);
            for (auto id : command.ids) live_.erase(id);
            return lift;
        }
        case Verb::repeat:
            // The latest frame again, as firmware that repeats its last report; a lift in it is
            // repeated with it.
            return emit(latest_);
        default:
            return emit(live_);
    }
}

Frame FrameSource::emit(std::map<int64_t, ContactState> contacts) {
    Frame made{time_, std::move(contacts)};
    latest_ = made.contacts;
    time_ += interval_;
    return made;
}

}  // namespace mivu::synth
