#include "AccessibilityBus.h"

#include <dbus/dbus.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace mivu::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

bool eventually(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A connection of our own to the bus at `address`; null while it does not accept clients.
DBusConnection* connectTo(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection && !dbus_bus_register(connection, &error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    dbus_error_free(&error);
    return connection;
}

void disconnect(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

}  // namespace

std::unique_ptr<AccessibilityBus> AccessibilityBus::start(XServer& server, std::string* why) {
    std::unique_ptr<AccessibilityBus> bus(new AccessibilityBus(server));
    std::string pattern = (std::filesystem::temp_directory_path() / "mivu-a11y-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        if (why) *why = "cannot create a temporary directory";
        return nullptr;
    }
    bus->directory_ = pattern;
    bus->address_ = "unix:path=" + pattern + "/bus";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    // The launcher reads its settings through GSettings; the memory backend starts no dconf
    // service on the bus and reads none of the user's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");

    bus->daemon_ = server.startClient(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus->address_});
    DBusConnection* probe = nullptr;
    if (!eventually([&] { return (probe = connectTo(bus->address_)) != nullptr; })) {
        if (why) *why = "the session bus did not start:\n" + server.log();
        return nullptr;
    }
    disconnect(probe);
    bus->launcher_ =
        server.startClient({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    if (!eventually([&] { return bus->hasOwner("org.a11y.Bus"); })) {
        if (why) *why = "the accessibility bus launcher did not start:\n" + server.log();
        return nullptr;
    }
    return bus;
}

AccessibilityBus::~AccessibilityBus() {
    if (launcher_ > 0) server_.stopClient(launcher_);
    if (daemon_ > 0) server_.stopClient(daemon_);
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

bool AccessibilityBus::hasOwner(const std::string& name) const {
    DBusConnection* connection = connectTo(address_);
    if (!connection) return false;
    DBusError error;
    dbus_error_init(&error);
    bool owned = dbus_bus_name_has_owner(connection, name.c_str(), &error);
    dbus_error_free(&error);
    disconnect(connection);
    return owned;
}

std::optional<bool> AccessibilityBus::isEnabled() const {
    DBusConnection* connection = connectTo(address_);
    if (!connection) return std::nullopt;
    DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, message, 5000, &error);
    dbus_message_unref(message);
    dbus_error_free(&error);
    std::optional<bool> enabled;
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (reply && dbus_message_iter_init(reply, &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t value = FALSE;
            dbus_message_iter_get_basic(&variant, &value);
            enabled = value;
        }
    }
    if (reply) dbus_message_unref(reply);
    disconnect(connection);
    return enabled;
}

std::optional<std::string> AccessibilityBus::accessibilityBusAddress() const {
    DBusConnection* connection = connectTo(address_);
    if (!connection) return std::nullopt;
    DBusMessage* message =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, message, 5000, &error);
    dbus_message_unref(message);
    std::optional<std::string> address;
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
        address = text;
    }
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    disconnect(connection);
    return address;
}

void AccessibilityBus::useNoBus(const XServer& server) {
    setenv("DISPLAY", server.display().c_str(), 1);
    // libdbus's own word for "no session bus": connecting fails at once, and nothing is
    // launched in its place.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace mivu::test
