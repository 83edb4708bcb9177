#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mivu::platform::hid {

enum class ItemType : uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

// One short item of a report descriptor (long items are skipped by the reader).
struct Item {
    ItemType type = ItemType::Main;
    uint8_t tag = 0;
    uint8_t size = 0;   // data bytes: 0, 1, 2 or 4
    uint32_t data = 0;  // little-endian data, zero-extended
    size_t offset = 0;  // of the prefix byte in the descriptor

    // The data sign-extended from its own size (a 0-byte item is 0).
    int32_t signedData() const;
};

// Walks the items of a descriptor. Long items (prefix 0xFE) carry no meaning we use and are
// skipped whole; an item whose data runs past the end stops the walk as truncated.
class ItemReader {
  public:
    enum class Status { Item, End, Truncated };

    explicit ItemReader(std::span<const uint8_t> descriptor) : bytes_(descriptor) {}

    // Reads the next short item into `item`.
    Status next(Item& item);
    // Offset of the byte the reader looks at next (where a truncated item starts, after Truncated).
    size_t offset() const { return offset_; }

  private:
    bool skipLongItem();

    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

}  // namespace mivu::platform::hid
