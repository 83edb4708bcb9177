#include "TouchScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>

namespace mivu::synth {

namespace {

using platform::hid::Result;

struct Target {
    int64_t id;
    double x, y;
};

// Builds the frames of one device from its commands, keeping the clock and the live contacts.
class DeviceWriter {
  public:
    explicit DeviceWriter(ScriptDevice& device) : device_(device) {}

    void setInterval(double seconds) { interval_ = seconds; }
    void setTime(double seconds) { time_ = seconds; }

    void down(const std::vector<Target>& targets) {
        for (const auto& target : targets) live_[target.id] = {target.x, target.y, true};
        emit();
    }
    // Moves the named contacts in straight lines to their targets, one frame per interval.
    void move(const std::vector<Target>& targets, double duration) {
        std::map<int64_t, ContactState> start = live_;
        int steps = std::max(1, static_cast<int>(std::lround(duration / interval_)));
        for (int step = 1; step <= steps; ++step) {
            double share = static_cast<double>(step) / steps;
            for (const auto& target : targets) {
                const auto& from = start[target.id];
                live_[target.id] = {from.x + (target.x - from.x) * share,
                                    from.y + (target.y - from.y) * share, true};
            }
            emit();
        }
    }
    void up(const std::vector<int64_t>& ids) {
        for (auto id : ids) live_[id].onSurface = false;
        emit();
        for (auto id : ids) live_.erase(id);
    }
    // The contacts vanish from the reports without a lift, as a contact the firmware loses.
    void drop(const std::vector<int64_t>& ids) {
        for (auto id : ids) live_.erase(id);
    }
    void hold(double duration) {
        int steps = std::max(1, static_cast<int>(std::lround(duration / interval_)));
        for (int step = 0; step < steps; ++step) emit();
    }
    void wait(double duration) { time_ += duration; }
    // Sends the latest frame again, as firmware that repeats its last report does; a lift in it
    // is repeated with it.
    void repeat(int count) {
        for (int i = 0; i < count; ++i) {
            device_.frames.push_back({time_, device_.frames.back().contacts});
            time_ += interval_;
        }
    }
    bool hasFrames() const { return !device_.frames.empty(); }
    bool isLive(int64_t id) const { return live_.count(id) != 0; }

  private:
    void emit() {
        device_.frames.push_back({time_, live_});
        time_ += interval_;
    }

    ScriptDevice& device_;
    std::map<int64_t, ContactState> live_;
    double time_ = 0;
    double interval_ = 0.01;
};

bool parseTarget(const std::string& word, Target& target) {
    char colon = 0, comma = 0;
    std::istringstream in(word);
    return (in >> target.id >> colon >> target.x >> comma >> target.y) && colon == ':' &&
           comma == ',' && in.peek() == EOF && target.x >= 0 && target.x <= 1 && target.y >= 0 &&
           target.y <= 1;
}

bool parseSeconds(const std::string& word, double& seconds) {
    std::istringstream in(word);
    return (in >> seconds) && in.peek() == EOF && seconds >= 0 && std::isfinite(seconds);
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
            if (auto error = command(parts); !error.empty()) {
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
        if (!writer_) return "'" + verb + "' before the first device line";
        if (verb == "interval" || verb == "at" || verb == "hold" || verb == "wait") {
            return timed(parts);
        }
        if (verb == "down" || verb == "move") return moveOrDown(parts);
        if (verb == "up" || verb == "drop") return up(parts);
        if (verb == "repeat") return repeat(parts);
        return "unknown command '" + verb + "'";
    }

    std::string device(const std::vector<std::string>& parts) {
        if (parts.size() < 2) return "device needs a descriptor file";
        ScriptDevice device;
        device.descriptorPath = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            auto equals = parts[i].find('=');
            if (equals == std::string::npos) return "expected key=value, got '" + parts[i] + "'";
            auto key = parts[i].substr(0, equals);
            auto value = parts[i].substr(equals + 1);
            if (key == "name") {
                device.name = value;
            } else if (key == "phys") {
                device.physicalPath = value;
            } else {
                return "unknown device key '" + key + "'";
            }
        }
        script_.devices.push_back(std::move(device));
        writer_ = std::make_unique<DeviceWriter>(script_.devices.back());
        return "";
    }

    std::string timed(const std::vector<std::string>& parts) {
        double seconds = 0;
        if (parts.size() != 2 || !parseSeconds(parts[1], seconds)) {
            return parts[0] + " needs one number of seconds";
        }
        if (parts[0] == "interval") {
            if (seconds <= 0) return "interval must be above 0";
            writer_->setInterval(seconds);
        } else if (parts[0] == "at") {
            writer_->setTime(seconds);
        } else if (parts[0] == "hold") {
            writer_->hold(seconds);
        } else {
            writer_->wait(seconds);
        }
        return "";
    }

    std::string moveOrDown(const std::vector<std::string>& parts) {
        std::vector<Target> targets;
        double duration = 0;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "over") {
                if (i + 2 != parts.size() || !parseSeconds(parts[i + 1], duration)) {
                    return "'over' needs one number of seconds at the end";
                }
                break;
            }
            Target target{};
            if (!parseTarget(parts[i], target)) {
                return "expected ID:X,Y with X and Y from 0 to 1, got '" + parts[i] + "'";
            }
            if (parts[0] == "move" && !writer_->isLive(target.id)) {
                return "contact " + std::to_string(target.id) + " is not down";
            }
            targets.push_back(target);
        }
        if (targets.empty()) return parts[0] + " needs at least one ID:X,Y";
        if (parts[0] == "down") {
            writer_->down(targets);
        } else {
            writer_->move(targets, duration);
        }
        return "";
    }

    std::string up(const std::vector<std::string>& parts) {
        std::vector<int64_t> ids;
        for (size_t i = 1; i < parts.size(); ++i) {
            std::istringstream in(parts[i]);
            int64_t id = 0;
            if (!(in >> id) || in.peek() != EOF)
                return "expected a contact ID, got '" + parts[i] + "'";
            if (!writer_->isLive(id)) return "contact " + parts[i] + " is not down";
            ids.push_back(id);
        }
        if (ids.empty()) return parts[0] + " needs at least one contact ID";
        if (parts[0] == "up") {
            writer_->up(ids);
        } else {
            writer_->drop(ids);
        }
        return "";
    }

    std::string repeat(const std::vector<std::string>& parts) {
        std::istringstream in(parts.size() == 2 ? parts[1] : "");
        int count = 0;
        if (!(in >> count) || in.peek() != EOF || count < 1) {
            return "repeat needs one whole number of frames from 1";
        }
        if (!writer_->hasFrames()) return "repeat before the first frame";
        writer_->repeat(count);
        return "";
    }

    TouchScript script_;
    std::unique_ptr<DeviceWriter> writer_;
    int lineNumber_ = 0;
};

}  // namespace

Result<TouchScript> parseTouchScript(std::string_view text) {
    return ScriptParser().parse(text);
}

}  // namespace mivu::synth
