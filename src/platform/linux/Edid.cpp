#include "platform/linux/Edid.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace mivu::platform::linux {
namespace {

constexpr size_t kBaseBlockSize = 128;
constexpr uint8_t kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kDescriptorOffsets[] = {54, 72, 90, 108};
constexpr size_t kDescriptorTextOffset = 5;
constexpr size_t kDescriptorTextLength = 13;
constexpr uint8_t kProductNameTag = 0xFC;
constexpr uint8_t kSerialTextTag = 0xFF;
constexpr uint8_t kInterlacedFlag = 0x80;  // byte 17 of a detailed timing

// The namespace of the system's display UUIDs.
constexpr std::array<uint8_t, 16> kDisplayNamespace = {
    0x6b, 0x1d, 0x2a, 0x9e, 0x3f, 0x4c, 0x4d, 0x0e, 0x9a, 0x77, 0x1c, 0x5e, 0x0b, 0x8f, 0x4a, 0x21};

std::string manufacturerText(uint8_t high, uint8_t low) {
    uint16_t packed = static_cast<uint16_t>(high << 8 | low);
    std::string text;
    for (int shift : {10, 5, 0}) text += static_cast<char>('A' - 1 + ((packed >> shift) & 0x1F));
    return text;
}

// A descriptor's text ends at a line feed and is padded with spaces.
std::string descriptorText(const uint8_t* text) {
    std::string result;
    for (size_t i = 0; i < kDescriptorTextLength && text[i] != '\n'; ++i) {
        result += static_cast<char>(text[i]);
    }
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

std::string nameBasedUuidText(const std::string& name) {
    std::string input(kDisplayNamespace.begin(), kDisplayNamespace.end());
    input += name;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        text += hex;
    }
    return text;
}

// Active pixels of a detailed timing: eight low bits in one byte, four high bits in the upper
// nibble of another. An interlaced timing gives the lines of one field, half the frame's.
std::optional<Size> activePixels(const uint8_t* timing) {
    int width = timing[2] | (timing[4] >> 4) << 8;
    int height = timing[5] | (timing[7] >> 4) << 8;
    if (timing[17] & kInterlacedFlag) height *= 2;
    if (width == 0 || height == 0) return std::nullopt;
    return Size{static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace

std::optional<EdidIdentity> parseEdid(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kBaseBlockSize) return std::nullopt;
    if (!std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin())) return std::nullopt;
    EdidIdentity identity;
    identity.manufacturer = manufacturerText(bytes[8], bytes[9]);
    identity.productCode = static_cast<uint16_t>(bytes[10] | bytes[11] << 8);
    identity.serialNumber =
        static_cast<uint32_t>(bytes[12]) | static_cast<uint32_t>(bytes[13]) << 8 |
        static_cast<uint32_t>(bytes[14]) << 16 | static_cast<uint32_t>(bytes[15]) << 24;
    for (size_t offset : kDescriptorOffsets) {
        const uint8_t* descriptor = bytes.data() + offset;
        // Display descriptors start with a zero pixel clock; detailed timings do not.
        if (descriptor[0] != 0 || descriptor[1] != 0) {
            if (!identity.firstDetailedTiming)
                identity.firstDetailedTiming = activePixels(descriptor);
            continue;
        }
        std::string text = descriptorText(descriptor + kDescriptorTextOffset);
        if (descriptor[3] == kProductNameTag && !text.empty()) identity.productName = text;
        if (descriptor[3] == kSerialTextTag && !text.empty()) identity.serialText = text;
    }
    return identity;
}

std::string displayUuidText(const std::optional<EdidIdentity>& edid,
                            const std::string& outputName) {
    if (!edid) return nameBasedUuidText("output:" + outputName);
    char code[32];
    std::snprintf(code, sizeof code, ":%04X:%08X:", edid->productCode, edid->serialNumber);
    return nameBasedUuidText("edid:" + edid->manufacturer + code + edid->serialText.value_or(""));
}

}  // namespace mivu::platform::linux
