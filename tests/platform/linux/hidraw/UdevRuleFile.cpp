#include "UdevRuleFile.h"

#include <fnmatch.h>

#include <cctype>

namespace mivu::platform::linux::test {

namespace {

// The keys of this project's rule, and the operators each takes.
const std::map<std::string, std::set<std::string>> kKnownKeys = {
    {"ACTION", {"==", "!="}},
    {"SUBSYSTEM", {"==", "!="}},
    {"SUBSYSTEMS", {"==", "!="}},
    {"KERNEL", {"==", "!="}},
    {"DRIVERS", {"==", "!="}},
    {"ENV", {"==", "!="}},
    {"IMPORT", {"="}},
    {"TAG", {"+="}},
    {"GOTO", {"="}},
    {"LABEL", {"="}},
};

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::optional<UdevRuleFile::Pair> failure(std::string* error, const char* why) {
    *error = why;
    return std::nullopt;
}

// One KEY{ATTR}OP"VALUE" pair from `at`; advances past it and the comma after it.
std::optional<UdevRuleFile::Pair> readPair(const std::string& line, size_t& at,
                                           std::string* error) {
    UdevRuleFile::Pair pair;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    size_t keyStart = at;
    while (at < line.size() &&
           (std::isupper(static_cast<unsigned char>(line[at])) || line[at] == '_')) {
        ++at;
    }
    pair.key = line.substr(keyStart, at - keyStart);
    if (at < line.size() && line[at] == '{') {
        size_t close = line.find('}', at);
        if (close == std::string::npos) return failure(error, "unclosed '{'");
        pair.attribute = line.substr(at + 1, close - at - 1);
        at = close + 1;
    }
    for (const char* op : {"==", "!=", "+=", "="}) {
        if (line.compare(at, std::string(op).size(), op) == 0) {
            pair.op = op;
            at += pair.op.size();
            break;
        }
    }
    if (pair.key.empty() || pair.op.empty()) return failure(error, "no KEY OP pair");
    if (at >= line.size() || line[at] != '"') return failure(error, "value not quoted");
    size_t close = line.find('"', at + 1);
    if (close == std::string::npos) return failure(error, "unclosed '\"'");
    pair.value = line.substr(at + 1, close - at - 1);
    at = close + 1;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at < line.size() && line[at] == ',') ++at;
    return pair;
}

bool anyMatches(const std::string& pattern, const std::set<std::string>& values) {
    for (const auto& value : values) {
        if (udevPatternMatches(pattern, value)) return true;
    }
    return false;
}

}  // namespace

bool udevPatternMatches(const std::string& pattern, const std::string& value) {
    size_t begin = 0;
    while (true) {
        size_t bar = pattern.find('|', begin);
        std::string alternative =
            pattern.substr(begin, bar == std::string::npos ? bar : bar - begin);
        if (fnmatch(alternative.c_str(), value.c_str(), 0) == 0) return true;
        if (bar == std::string::npos) return false;
        begin = bar + 1;
    }
}

std::string udevSubstitute(const std::string& text, const UdevEvent& event) {
    std::string result = text;
    const std::string both = "$sys$devpath";
    for (size_t at = result.find(both); at != std::string::npos; at = result.find(both, at)) {
        result.replace(at, both.size(), event.syspath);
        at += event.syspath.size();
    }
    return result;
}

std::optional<UdevRuleFile> UdevRuleFile::parse(const std::string& text, std::string* error) {
    UdevRuleFile file;
    size_t begin = 0;
    int number = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(begin, end - begin));
        begin = end + 1;
        ++number;
        if (line.empty() || line[0] == '#') continue;
        Rule rule{number, {}};
        for (size_t at = 0; at < line.size();) {
            std::string why;
            auto pair = readPair(line, at, &why);
            auto known = pair ? kKnownKeys.find(pair->key) : kKnownKeys.end();
            if (pair && (known == kKnownKeys.end() || !known->second.contains(pair->op))) {
                why = "key " + pair->key + pair->op + " not understood";
            }
            if (!why.empty()) {
                *error = "line " + std::to_string(number) + ": " + why;
                return std::nullopt;
            }
            rule.pairs.push_back(*pair);
        }
        file.rules_.push_back(rule);
    }
    return file;
}

bool UdevRuleFile::matches(const Pair& pair, const UdevEvent& event) {
    bool equal = false;
    if (pair.key == "ACTION") equal = udevPatternMatches(pair.value, event.action);
    if (pair.key == "SUBSYSTEM") equal = udevPatternMatches(pair.value, event.subsystem);
    if (pair.key == "KERNEL") equal = udevPatternMatches(pair.value, event.kernel);
    if (pair.key == "SUBSYSTEMS") equal = anyMatches(pair.value, event.parentSubsystems);
    if (pair.key == "DRIVERS") equal = anyMatches(pair.value, event.parentDrivers);
    if (pair.key == "ENV") {
        auto found = event.env.find(pair.attribute);
        equal = udevPatternMatches(pair.value, found == event.env.end() ? "" : found->second);
    }
    return pair.op == "==" ? equal : !equal;
}

}  // namespace mivu::platform::linux::test
