#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivu {

// The summary the status icon shows.
enum class ConnectionState : int64_t {
    uncertain = 0,           // a touchscreen is connected, but none resolves to a display
    disconnected = 1,        // no touchscreen is connected
    connectedHotPlug = 2,    // connected; no operation of the model sets it
    connectedPreferred = 3,  // a connected touchscreen resolves to a display
};

// The case of a raw value from 0 to 3; absent for any other.
std::optional<ConnectionState> connectionStateFromRawValue(int64_t rawValue);
int64_t rawValue(ConnectionState state);

// A named system symbol image, drawn as a template (in the menu bar's own colour) and without an
// accessibility description. The application shell looks it up; a platform that lacks the
// symbol shows none.
struct SymbolImage {
    std::string_view systemSymbolName;
    bool isTemplate = true;
    bool operator==(const SymbolImage&) const = default;
};

SymbolImage image(ConnectionState state);

}  // namespace mivu
