#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mivu::platform {

// A random (version 4) UUID.
class Uuid {
  public:
    static Uuid random();
    // Upper-case 8-4-4-4-12 hexadecimal text, as Foundation writes it.
    std::string text() const;
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

  private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace mivu::platform
