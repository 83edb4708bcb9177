#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mivu::platform::linux::test {

// The keys one udev event offers to a rule: the device's own, those of its parents, and the
// properties programs import.
struct UdevEvent {
    std::string action = "add";
    std::string subsystem;
    std::string kernel;                      // the device's sysfs name, "hidraw3"
    std::string syspath;                     // $sys$devpath
    std::set<std::string> parentSubsystems;  // SUBSYSTEMS: the device's and its parents'
    std::set<std::string> parentDrivers;     // DRIVERS
    std::map<std::string, std::string> env;
    std::set<std::string> tags;
};

// A udev rule file read as udev reads it: one rule a line, comma-separated KEY OP "VALUE" pairs,
// '#' comments. Only the keys this project's rule uses are understood; any other key is an
// error, so that the rule cannot come to depend on something these tests do not model.
class UdevRuleFile {
  public:
    // The rules of a file's text, or nullopt with the reason in `error`.
    static std::optional<UdevRuleFile> parse(const std::string& text, std::string* error);

    // Runs the rules on an event: matches, GOTO and LABEL, IMPORT{program} (by `runProgram`,
    // whose output lines KEY=VALUE become properties) and TAG+=. Returns the event's tags.
    template <typename RunProgram>
    std::set<std::string> apply(UdevEvent event, RunProgram runProgram) const;

    struct Pair {
        std::string key;        // "SUBSYSTEM", "ENV", "IMPORT", ...
        std::string attribute;  // the part in braces: ENV{NAME}, IMPORT{program}
        std::string op;         // ==, !=, =, +=
        std::string value;
    };
    struct Rule {
        int line = 0;
        std::vector<Pair> pairs;
    };
    const std::vector<Rule>& rules() const { return rules_; }

  private:
    static bool matches(const Pair& pair, const UdevEvent& event);
    std::vector<Rule> rules_;
};

// udev's glob match of a value against a pattern with '|' alternatives.
bool udevPatternMatches(const std::string& pattern, const std::string& value);
// $sys and $devpath expanded as udev does for this event ($sys$devpath is the syspath).
std::string udevSubstitute(const std::string& text, const UdevEvent& event);

template <typename RunProgram>
std::set<std::string> UdevRuleFile::apply(UdevEvent event, RunProgram runProgram) const {
    std::optional<std::string> skippingTo;
    for (const Rule& rule : rules_) {
        if (skippingTo) {
            bool isLabel = rule.pairs.size() == 1 && rule.pairs[0].key == "LABEL" &&
                           rule.pairs[0].value == *skippingTo;
            if (isLabel) skippingTo.reset();
            continue;
        }
        bool matched = true;
        for (const Pair& pair : rule.pairs) {
            if (pair.op != "==" && pair.op != "!=") continue;
            if (!matches(pair, event)) {
                matched = false;
                break;
            }
        }
        // udev runs a rule's IMPORT as a match: a program that fails stops the rule.
        for (const Pair& pair : rule.pairs) {
            if (!matched || pair.key != "IMPORT") continue;
            auto output = runProgram(udevSubstitute(pair.value, event));
            if (!output) {
                matched = false;
                break;
            }
            size_t begin = 0;
            while (begin < output->size()) {
                size_t end = output->find('\n', begin);
                if (end == std::string::npos) end = output->size();
                std::string line = output->substr(begin, end - begin);
                size_t equals = line.find('=');
                if (equals != std::string::npos) {
                    event.env[line.substr(0, equals)] = line.substr(equals + 1);
                }
                begin = end + 1;
            }
        }
        if (!matched) continue;
        for (const Pair& pair : rule.pairs) {
            if (pair.key == "TAG" && pair.op == "+=") event.tags.insert(pair.value);
            if (pair.key == "GOTO") skippingTo = pair.value;
        }
    }
    return event.tags;
}

}  // namespace mivu::platform::linux::test
