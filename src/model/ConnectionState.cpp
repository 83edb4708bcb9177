#include "model/ConnectionState.h"

namespace mivu {

std::optional<ConnectionState> connectionStateFromRawValue(int64_t value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<ConnectionState>(value);
}

int64_t rawValue(ConnectionState state) {
    return static_cast<int64_t>(state);
}

SymbolImage image(ConnectionState state) {
    switch (state) {
        case ConnectionState::uncertain:
            return {"rectangle.dashed"};
        case ConnectionState::disconnected:
            return {"rectangle.badge.xmark"};
        case ConnectionState::connectedHotPlug:
        case ConnectionState::connectedPreferred:
            return {"hand.point.up.left"};
    }
    return {"rectangle.badge.xmark"};
}

}  // namespace mivu
