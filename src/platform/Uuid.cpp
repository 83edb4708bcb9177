#include "platform/Uuid.h"

#include <cstdio>
#include <random>

namespace mivu::platform {

Uuid Uuid::random() {
    static std::mt19937_64 generator{std::random_device{}()};
    Uuid uuid;
    for (size_t i = 0; i < uuid.bytes_.size(); i += 8) {
        uint64_t word = generator();
        for (size_t j = 0; j < 8; ++j) uuid.bytes_[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    uuid.bytes_[6] = static_cast<uint8_t>((uuid.bytes_[6] & 0x0f) | 0x40);
    uuid.bytes_[8] = static_cast<uint8_t>((uuid.bytes_[8] & 0x3f) | 0x80);
    return uuid;
}

std::string Uuid::text() const {
    std::string out;
    char hex[3];
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes_[i]);
        out += hex;
    }
    return out;
}

}  // namespace mivu::platform
