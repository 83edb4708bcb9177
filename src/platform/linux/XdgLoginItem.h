#pragma once

#include <optional>
#include <string>

#include "platform/LoginItem.h"

namespace mivu::platform::linux {

// The login item as an XDG autostart entry, "mivutouch.desktop" in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when the variable is unset or not absolute), which desktop sessions start
// at login. An entry that the user's desktop marked hidden or disabled counts as not registered.
class XdgLoginItemFacility final : public LoginItemFacility {
  public:
    // `executable` is the absolute path of the program the entry starts.
    explicit XdgLoginItemFacility(std::string executable);

    LoginItemStatus status() const override;
    std::optional<std::string> registerAndReturnError() override;
    std::optional<std::string> unregisterAndReturnError() override;

    // Where the entry lives; absent without a home directory.
    static std::optional<std::string> entryPath();
    // The entry's text for `executable`.
    static std::string entryText(const std::string& executable);

  private:
    std::string executable_;
};

// One argument of a desktop entry's Exec key: quoted, with the characters the desktop entry
// format reserves escaped, so that no path can add arguments or expand anything.
std::string quotedExecArgument(const std::string& argument);

}  // namespace mivu::platform::linux
