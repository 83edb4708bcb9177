#include "platform/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace mivu::platform {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// clang 14 does not deduce aggregate template arguments by itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text after leading white space and one sign; `negative` tells the sign.
std::string_view unsignedPart(std::string_view text, bool& negative) {
    size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    return text.substr(start);
}

size_t digitRun(std::string_view text, size_t from) {
    size_t end = from;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - from;
}

// Foundation's integer reading of a text: the leading decimal integer, clamped to the 64-bit range.
int64_t leadingInteger(std::string_view text) {
    bool negative = false;
    std::string_view digits = unsignedPart(text, negative);
    digits = digits.substr(0, digitRun(digits, 0));
    const uint64_t limit =
        negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
    uint64_t magnitude = 0;
    for (char c : digits) {
        auto digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<int64_t>(magnitude);
    return magnitude == limit ? std::numeric_limits<int64_t>::min()
                              : -static_cast<int64_t>(magnitude);
}

// The length of the decimal number (digits, fraction, exponent) at the start of `text`; 0 when
// there is none.
size_t decimalNumberLength(std::string_view text) {
    size_t integerDigits = digitRun(text, 0);
    size_t end = integerDigits;
    size_t fractionDigits = 0;
    if (end < text.size() && text[end] == '.') {
        fractionDigits = digitRun(text, end + 1);
        if (integerDigits > 0 || fractionDigits > 0) end += 1 + fractionDigits;
    }
    if (integerDigits == 0 && fractionDigits == 0) return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponentStart = end + 1;
        if (exponentStart < text.size() &&
            (text[exponentStart] == '+' || text[exponentStart] == '-')) {
            ++exponentStart;
        }
        size_t exponentDigits = digitRun(text, exponentStart);
        if (exponentDigits > 0) end = exponentStart + exponentDigits;
    }
    return end;
}

// Whether a decimal number that does not fit a double is too large (rather than too small):
// its first significant digit stands at a non-negative power of ten.
bool isTooLarge(std::string_view number) {
    size_t exponentAt = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, exponentAt);
    int64_t exponent =
        exponentAt == std::string_view::npos ? 0 : leadingInteger(number.substr(exponentAt + 1));
    size_t point = std::min(mantissa.find('.'), mantissa.size());
    size_t firstSignificant = mantissa.find_first_of("123456789");
    if (firstSignificant == std::string_view::npos) return false;
    int64_t position = firstSignificant < point ? static_cast<int64_t>(point - firstSignificant - 1)
                                                : -static_cast<int64_t>(firstSignificant - point);
    return exponent >= -position;
}

// Foundation's real reading of a text: its leading decimal number, 0 when there is none,
// ±infinity when it is too large for a double and ±0 when too small. Independent of the locale.
double leadingDecimal(std::string_view text) {
    bool negative = false;
    std::string_view rest = unsignedPart(text, negative);
    std::string_view number = rest.substr(0, decimalNumberLength(rest));
    if (number.empty()) return 0;
    double magnitude = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        magnitude = isTooLarge(number) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{}) {
        magnitude = 0;
    }
    return negative ? -magnitude : magnitude;
}

int64_t truncatedInteger(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    if (value >= kTwoToThe63) return std::numeric_limits<int64_t>::max();
    if (value < -kTwoToThe63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(a) == lower(b);
    });
}

bool isTrueText(std::string_view text) {
    return equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true") || text == "1";
}

std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc{}) return {};
    return std::string(buffer, end);
}

}  // namespace

double doubleValue(const SettingsValue& value) {
    return std::visit(Overloaded{[](bool) { return 0.0; },
                                 [](int64_t number) { return static_cast<double>(number); },
                                 [](double number) { return number; },
                                 [](const std::string& text) { return leadingDecimal(text); },
                                 [](const SettingsData&) { return 0.0; }},
                      value);
}

int64_t integerValue(const SettingsValue& value) {
    return std::visit(Overloaded{[](bool flag) -> int64_t { return flag ? 1 : 0; },
                                 [](int64_t number) { return number; },
                                 [](double number) { return truncatedInteger(number); },
                                 [](const std::string& text) { return leadingInteger(text); },
                                 [](const SettingsData&) -> int64_t { return 0; }},
                      value);
}

bool boolValue(const SettingsValue& value) {
    return std::visit(
        Overloaded{[](bool flag) { return flag; }, [](int64_t number) { return number != 0; },
                   [](double number) { return number != 0; },
                   [](const std::string& text) { return isTrueText(text); },
                   [](const SettingsData&) { return false; }},
        value);
}

std::optional<std::string> stringValue(const SettingsValue& value) {
    return std::visit(
        Overloaded{
            [](bool flag) -> std::optional<std::string> { return flag ? "1" : "0"; },
            [](int64_t number) -> std::optional<std::string> { return std::to_string(number); },
            [](double number) -> std::optional<std::string> { return shortestDecimal(number); },
            [](const std::string& text) -> std::optional<std::string> { return text; },
            [](const SettingsData&) -> std::optional<std::string> { return std::nullopt; }},
        value);
}

SettingsStore::SettingsStore(std::shared_ptr<SettingsStorage> storage)
    : storage_(std::move(storage)) {}

void SettingsStore::registerDefaults(const SettingsDictionary& defaults) {
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

std::optional<SettingsValue> SettingsStore::objectForKey(const std::string& key) const {
    if (auto stored = storage_->value(key)) return stored;
    if (auto found = registered_.find(key); found != registered_.end()) return found->second;
    return std::nullopt;
}

double SettingsStore::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value ? doubleValue(*value) : 0.0;
}

int64_t SettingsStore::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value ? integerValue(*value) : 0;
}

bool SettingsStore::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value && boolValue(*value);
}

std::optional<SettingsData> SettingsStore::dataForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (const auto* data = std::get_if<SettingsData>(&*value)) return *data;
    return std::nullopt;
}

std::optional<std::string> SettingsStore::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    return value ? stringValue(*value) : std::nullopt;
}

void SettingsStore::setObject(const std::string& key, SettingsValue value) {
    storage_->setValue(key, std::move(value));
}

void SettingsStore::setDouble(const std::string& key, double value) {
    setObject(key, value);
}

void SettingsStore::setInteger(const std::string& key, int64_t value) {
    setObject(key, value);
}

void SettingsStore::setBool(const std::string& key, bool value) {
    setObject(key, value);
}

void SettingsStore::removeObjectForKey(const std::string& key) {
    storage_->removeValue(key);
}

}  // namespace mivu::platform
