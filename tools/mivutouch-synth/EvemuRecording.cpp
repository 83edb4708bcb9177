#include "EvemuRecording.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

#include "platform/hid/TextExcerpt.h"

namespace mivu::synth {

namespace {

using platform::hid::Result;

std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

template <class Number>
std::optional<Number> numberOf(std::string_view text, int base = 10) {
    Number number{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> secondsOf(std::string_view text) {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

class EvemuParser {
  public:
    Result<EvemuRecording> parse(std::string_view text) {
        std::istringstream lines{std::string(text)};
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto error = parseLine(line);
            if (!error.empty()) {
                return Result<EvemuRecording>::failure("line " + std::to_string(lineNumber_) +
                                                       ": " + error);
            }
        }
        return std::move(recording_);
    }

  private:
    std::string parseLine(std::string_view line) {
        if (line.starts_with("N:")) return name(line.substr(2));
        if (line.starts_with("#")) return {};
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto words = wordsOf(line);
        if (words.empty()) return {};
        if (words[0] == "I:") return identity(words);
        if (words[0] == "A:") return axis(words);
        if (words[0] == "E:") return event(words);
        return {};
    }

    std::string name(std::string_view rest) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        recording_.name = std::string(rest);
        return {};
    }

    std::string identity(const std::vector<std::string_view>& words) {
        std::optional<uint32_t> ids[3];
        for (size_t i = 0; i < 3 && i + 1 < words.size(); ++i)
            ids[i] = numberOf<uint32_t>(words[i + 1], 16);
        if (!ids[0] || !ids[1] || !ids[2]) return "expected I: BUS VENDOR PRODUCT in hexadecimal";
        recording_.bus = ids[0];
        recording_.vendorID = ids[1];
        recording_.productID = ids[2];
        return {};
    }

    std::string axis(const std::vector<std::string_view>& words) {
        if (words.size() < 4) return "expected A: CODE MINIMUM MAXIMUM ...";
        auto code = numberOf<uint16_t>(words[1], 16);
        auto minimum = numberOf<int64_t>(words[2]);
        auto maximum = numberOf<int64_t>(words[3]);
        if (!code || !minimum || !maximum) return "expected A: CODE MINIMUM MAXIMUM ...";
        if (*maximum < *minimum) {
            return "axis " + std::string(words[1]) + " has its maximum below its minimum";
        }
        recording_.axes[*code] = {*minimum, *maximum};
        return {};
    }

    std::string event(const std::vector<std::string_view>& words) {
        if (words.size() != 5) return "expected E: SECONDS TYPE CODE VALUE";
        auto time = secondsOf(words[1]);
        auto type = numberOf<uint16_t>(words[2], 16);
        auto code = numberOf<uint16_t>(words[3], 16);
        auto value = numberOf<int64_t>(words[4]);
        if (!time || !type || !code || !value) {
            return "expected E: SECONDS TYPE CODE VALUE, got " +
                   platform::hid::quotedExcerpt(
                       std::string(words[1]) + " " + std::string(words[2]) + " " +
                       std::string(words[3]) + " " + std::string(words[4]));
        }
        if (!recording_.events.empty() && *time < recording_.events.back().time) {
            return "the time stamp goes back from the line before";
        }
        recording_.events.push_back({*time, *type, *code, *value, lineNumber_});
        return {};
    }

    EvemuRecording recording_;
    size_t lineNumber_ = 0;
};

}  // namespace

Result<EvemuRecording> parseEvemu(std::string_view text) {
    return EvemuParser().parse(text);
}

}  // namespace mivu::synth
