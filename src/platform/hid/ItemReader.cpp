/*
 * Splits descriptor bytes into short items, one per next() call, and steps over long items unseen
 * by the caller. The offset advances only past complete items, so a truncated one leaves it at
 * that item's prefix and the output item untouched.
 */
#include "platform/hid/ItemReader.h"

namespace mivu::platform::hid {

namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint8_t kDataSizes[4] = {0, 1, 2, 4};

}  // namespace

// The size decides the sign bit: data 0xFF is -1 as one byte but 255 as two.
int32_t Item::signedData() const {
    switch (size) {
        case 1:
            return static_cast<int8_t>(data);
        case 2:
            return static_cast<int16_t>(data);
        case 4:
            return static_cast<int32_t>(data);
        default:
            return 0;
    }
}

ItemReader::Status ItemReader::next(Item& item) {
    while (offset_ < bytes_.size() && bytes_[offset_] == kLongItemPrefix) {
        if (!skipLongItem()) return Status::Truncated;
    }
    if (offset_ >= bytes_.size()) return Status::End;

    const uint8_t prefix = bytes_[offset_];
    const uint8_t size = kDataSizes[prefix & 0x03];
    // The prefix is known to exist here, so the subtraction cannot wrap.
    if (bytes_.size() - offset_ - 1 < size) return Status::Truncated;

    item.type = static_cast<ItemType>((prefix >> 2) & 0x03);
    item.tag = prefix >> 4;
    item.size = size;
    item.offset = offset_;
    item.data = 0;
    for (uint8_t i = 0; i < size; ++i) {
        // Least significant byte first: 34 12 becomes 0x1234.
        item.data |= static_cast<uint32_t>(bytes_[offset_ + 1 + i]) << (8 * i);
    }
    offset_ += 1 + size;
    return Status::Item;
}

// A long item is the prefix, a data size byte, a tag byte and that many data bytes.
bool ItemReader::skipLongItem() {
    const size_t remaining = bytes_.size() - offset_;
    if (remaining < 3) return false;
    const size_t length = 3 + static_cast<size_t>(bytes_[offset_ + 1]);
    if (remaining < length) return false;
    offset_ += length;
    return true;
}

}  // namespace mivu::platform::hid
