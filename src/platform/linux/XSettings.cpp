#include "platform/linux/XSettings.h"

namespace mivu::platform::linux {
namespace {

enum SettingType : uint8_t { kInteger = 0, kString = 1, kColor = 2 };
constexpr uint8_t kLsbFirst = 0;
constexpr uint8_t kMsbFirst = 1;

size_t padded(size_t length) {
    return (length + 3) & ~size_t{3};
}

class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    bool has(size_t count) const { return count <= bytes_.size() - offset_; }
    void setMsbFirst(bool msbFirst) { msbFirst_ = msbFirst; }
    void skip(size_t count) { offset_ += count; }
    uint8_t u8() { return bytes_[offset_++]; }
    uint16_t u16() { return static_cast<uint16_t>(unsigned_(2)); }
    uint32_t u32() { return static_cast<uint32_t>(unsigned_(4)); }
    std::string text(size_t length) {
        std::string result(bytes_.begin() + static_cast<long>(offset_),
                           bytes_.begin() + static_cast<long>(offset_ + length));
        offset_ += padded(length);
        return result;
    }

  private:
    uint64_t unsigned_(int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            uint64_t byte = bytes_[offset_ + static_cast<size_t>(i)];
            value |= msbFirst_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        offset_ += static_cast<size_t>(size);
        return value;
    }

    const std::vector<uint8_t>& bytes_;
    size_t offset_ = 0;
    bool msbFirst_ = false;
};

std::optional<XSettingValue> readValue(uint8_t type, Reader& reader) {
    switch (type) {
        case kInteger:
            if (!reader.has(4)) return std::nullopt;
            return static_cast<int32_t>(reader.u32());
        case kString: {
            if (!reader.has(4)) return std::nullopt;
            uint32_t length = reader.u32();
            if (!reader.has(padded(length))) return std::nullopt;
            return reader.text(length);
        }
        case kColor: {
            if (!reader.has(8)) return std::nullopt;
            std::vector<uint16_t> color;
            for (int i = 0; i < 4; ++i) color.push_back(reader.u16());
            return color;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::map<std::string, XSettingValue> parseXSettings(const std::vector<uint8_t>& bytes) {
    std::map<std::string, XSettingValue> settings;
    Reader reader(bytes);
    if (!reader.has(12)) return settings;
    uint8_t order = reader.u8();
    if (order != kLsbFirst && order != kMsbFirst) return settings;
    reader.setMsbFirst(order == kMsbFirst);
    reader.skip(3);
    reader.u32();  // serial
    uint32_t count = reader.u32();
    for (uint32_t i = 0; i < count && reader.has(4); ++i) {
        uint8_t type = reader.u8();
        reader.skip(1);
        uint16_t nameLength = reader.u16();
        if (!reader.has(padded(nameLength) + 4)) break;
        std::string name = reader.text(nameLength);
        reader.u32();  // last-change serial
        auto value = readValue(type, reader);
        if (!value) break;
        settings[name] = std::move(*value);
    }
    return settings;
}

}  // namespace mivu::platform::linux
