#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "support/XServer.h"

namespace mivu::test {

// A private session bus with the accessibility bus launcher on it, beside a private X server.
// Starting it points this process's environment at them (DISPLAY, DBUS_SESSION_BUS_ADDRESS, a
// private XDG_RUNTIME_DIR), so that the code under test and every client started afterwards
// find these and never the user's own. Both processes are the server's clients and stop with
// it or with this object, whichever goes first.
class AccessibilityBus {
  public:
    static std::unique_ptr<AccessibilityBus> start(XServer& server, std::string* why);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const std::string& address() const { return address_; }
    const std::string& directory() const { return directory_; }

    // Whether `name` has an owner on the session bus now.
    bool hasOwner(const std::string& name) const;
    // The accessibility switch of the toolkits (org.a11y.Status IsEnabled); absent when it
    // cannot be read.
    std::optional<bool> isEnabled() const;
    // Where the accessibility bus listens; absent when the launcher does not say.
    std::optional<std::string> accessibilityBusAddress() const;

    // Points this process at `server` with no session bus and no accessibility bus at all.
    static void useNoBus(const XServer& server);

  private:
    explicit AccessibilityBus(XServer& server) : server_(server) {}

    XServer& server_;
    std::string directory_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t launcher_ = -1;
};

}  // namespace mivu::test
