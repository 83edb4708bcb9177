#pragma once

#include <QSettings>
#include <memory>
#include <optional>
#include <string>

#include "platform/Settings.h"

namespace mivu::desktop {

// The user's settings file through QSettings (an INI file under the XDG config directory). The
// file keeps text, so values come back as text or data and the store's typed readers convert
// them as they convert any value.
class DesktopSettingsStorage final : public platform::SettingsStorage {
  public:
    DesktopSettingsStorage();
    std::optional<platform::SettingsValue> value(const std::string& key) const override;
    void setValue(const std::string& key, platform::SettingsValue value) override;
    void removeValue(const std::string& key) override;

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace mivu::desktop
