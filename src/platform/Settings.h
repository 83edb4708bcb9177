#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mivu::platform {

// A stored value, of the kinds a property list holds: boolean, integer, real, text or data.
using SettingsData = std::vector<uint8_t>;
using SettingsValue = std::variant<bool, int64_t, double, std::string, SettingsData>;
using SettingsDictionary = std::map<std::string, SettingsValue>;

// The values the user's settings file holds (the persistent domain), without any fallback.
// Memory under simulation, a settings file on the real system.
class SettingsStorage {
  public:
    virtual ~SettingsStorage() = default;
    virtual std::optional<SettingsValue> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, SettingsValue value) = 0;
    virtual void removeValue(const std::string& key) = 0;
};

// The user defaults: the stored values over a registration domain of fallbacks held in memory,
// with typed readers that convert a value of another kind the way Foundation's do.
//
// Readers:
//   doubleForKey   integer: the equal double; real: itself; text: its leading decimal number
//                  (0 when there is none, ±infinity when too large); boolean or data: 0.
//   integerForKey  integer: itself; real: truncated towards zero (0 for NaN, clamped to the
//                  64-bit range); boolean: 1 or 0; text: its leading decimal integer (clamped);
//                  data: 0.
//   boolForKey     boolean: itself; number: whether it differs from 0; text: true for "YES",
//                  "true" and "1" (letters in any case), false for every other text; data: false.
//   dataForKey     data only.
//   stringForKey   text: itself; integer: decimal; real: shortest decimal that reads back equal;
//                  boolean: "1" or "0"; data: absent.
// A key without a stored or registered value reads as 0, 0.0, false or absent.
class SettingsStore {
  public:
    explicit SettingsStore(std::shared_ptr<SettingsStorage> storage);

    // Adds fallbacks to the registration domain; a key registered again takes the new value.
    // Registered values are never written to the storage.
    void registerDefaults(const SettingsDictionary& defaults);

    // The stored value, else the registered one.
    std::optional<SettingsValue> objectForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<SettingsData> dataForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;

    void setObject(const std::string& key, SettingsValue value);
    void setDouble(const std::string& key, double value);
    void setInteger(const std::string& key, int64_t value);
    void setBool(const std::string& key, bool value);
    void removeObjectForKey(const std::string& key);

    const SettingsDictionary& registeredDefaults() const { return registered_; }

  private:
    std::shared_ptr<SettingsStorage> storage_;
    SettingsDictionary registered_;
};

// The conversions of the typed readers, for a value at hand.
double doubleValue(const SettingsValue& value);
int64_t integerValue(const SettingsValue& value);
bool boolValue(const SettingsValue& value);
std::optional<std::string> stringValue(const SettingsValue& value);

}  // namespace mivu::platform
