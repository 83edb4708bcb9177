#include "platform/sim/SimSettingsStorage.h"

namespace mivu::platform::sim {

std::optional<SettingsValue> SimSettingsStorage::value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void SimSettingsStorage::setValue(const std::string& key, SettingsValue value) {
    values_.insert_or_assign(key, std::move(value));
    writtenKeys_.push_back(key);
}

void SimSettingsStorage::removeValue(const std::string& key) {
    values_.erase(key);
    writtenKeys_.push_back(key);
}

void SimSettingsStorage::seed(const std::string& key, SettingsValue value) {
    values_.insert_or_assign(key, std::move(value));
}

}  // namespace mivu::platform::sim
