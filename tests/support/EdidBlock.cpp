#include "support/EdidBlock.h"

#include <algorithm>
#include <numeric>

namespace mivu::test {

namespace {

constexpr size_t kTimingOffset = 54;
constexpr size_t kRangeOffset = 90;
constexpr size_t kNameOffset = 108;

void putLittleEndian(std::vector<uint8_t>& block, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        block[offset + static_cast<size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

// CVT reduced blanking: 160 pixels of horizontal blanking, about 460 us of vertical blanking.
void putDetailedTiming(std::vector<uint8_t>& block, const EdidSpec& spec) {
    const int hBlank = 160;
    const int vBlank = std::max(23, spec.height / 40);
    const int clock = (spec.width + hBlank) * (spec.height + vBlank) * 60 / 10000;  // 10 kHz
    uint8_t* t = block.data() + kTimingOffset;
    t[0] = clock & 0xFF;
    t[1] = (clock >> 8) & 0xFF;
    t[2] = spec.width & 0xFF;
    t[3] = hBlank & 0xFF;
    t[4] = static_cast<uint8_t>(((spec.width >> 8) << 4) | (hBlank >> 8));
    t[5] = spec.height & 0xFF;
    t[6] = vBlank & 0xFF;
    t[7] = static_cast<uint8_t>(((spec.height >> 8) << 4) | (vBlank >> 8));
    t[8] = 48;  // front porch
    t[9] = 32;  // sync width
    t[10] = 0x36;
    t[11] = 0x00;
    t[12] = spec.widthMM & 0xFF;
    t[13] = spec.heightMM & 0xFF;
    t[14] = static_cast<uint8_t>(((spec.widthMM >> 8) << 4) | (spec.heightMM >> 8));
    t[17] = 0x1A;  // digital separate sync, positive horizontal
}

void putText(std::vector<uint8_t>& block, size_t offset, uint8_t tag, const std::string& text) {
    block[offset + 3] = tag;
    std::fill(block.begin() + static_cast<long>(offset + 5),
              block.begin() + static_cast<long>(offset + 18), 0x20);
    size_t length = std::min<size_t>(text.size(), 13);
    std::copy(text.begin(), text.begin() + static_cast<long>(length),
              block.begin() + static_cast<long>(offset + 5));
    if (length < 13) block[offset + 5 + length] = '\n';
}

}  // namespace

std::vector<uint8_t> makeEdid(const EdidSpec& spec) {
    std::vector<uint8_t> block(128, 0);
    const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), block.begin());
    uint16_t packed = 0;
    for (char letter : spec.manufacturer.substr(0, 3)) {
        packed = static_cast<uint16_t>(packed << 5 | ((letter - 'A' + 1) & 0x1F));
    }
    block[8] = packed >> 8;
    block[9] = packed & 0xFF;
    putLittleEndian(block, 10, spec.productCode, 2);
    putLittleEndian(block, 12, spec.serialNumber, 4);
    block[16] = 1;   // week
    block[17] = 32;  // 2022
    block[18] = 1;
    block[19] = 4;
    block[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
    block[21] = static_cast<uint8_t>(spec.widthMM / 10);
    block[22] = static_cast<uint8_t>(spec.heightMM / 10);
    block[23] = 0x78;                                         // gamma 2.2
    block[24] = 0x3A;                                         // RGB, preferred timing is native
    std::fill(block.begin() + 38, block.begin() + 54, 0x01);  // no standard timings
    putDetailedTiming(block, spec);
    // Range limits: 56-76 Hz vertical, 30-83 kHz horizontal, 170 MHz.
    const uint8_t range[] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x53, 0x11};
    std::copy(std::begin(range), std::end(range), block.begin() + kRangeOffset);
    block[kRangeOffset + 10] = 0x0A;
    std::fill(block.begin() + kRangeOffset + 11, block.begin() + kRangeOffset + 18, 0x20);
    putText(block, kNameOffset, 0xFC, spec.productName);
    // The 72..89 descriptor stays a dummy (tag 0x10).
    block[72 + 3] = 0x10;
    int sum = std::accumulate(block.begin(), block.end() - 1, 0);
    block[127] = static_cast<uint8_t>((256 - sum % 256) % 256);
    return block;
}

}  // namespace mivu::test
