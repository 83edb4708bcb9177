#pragma once

#include <string>
#include <vector>

#include "platform/Settings.h"

namespace mivu::platform::sim {

// Stored settings in memory, as a test seeds and inspects them.
class SimSettingsStorage final : public SettingsStorage {
  public:
    SimSettingsStorage() = default;
    explicit SimSettingsStorage(SettingsDictionary values) : values_(std::move(values)) {}

    std::optional<SettingsValue> value(const std::string& key) const override;
    void setValue(const std::string& key, SettingsValue value) override;
    void removeValue(const std::string& key) override;

    // Puts a value in place without counting it as a write of the program.
    void seed(const std::string& key, SettingsValue value);
    const SettingsDictionary& values() const { return values_; }
    // The key of every write and removal since construction or the last clearHistory(), in order.
    const std::vector<std::string>& writtenKeys() const { return writtenKeys_; }
    void clearHistory() { writtenKeys_.clear(); }

  private:
    SettingsDictionary values_;
    std::vector<std::string> writtenKeys_;
};

}  // namespace mivu::platform::sim
