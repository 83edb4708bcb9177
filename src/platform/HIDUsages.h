#pragma once

#include <cstdint>

namespace mivu::platform::hid_usage {

// Usage pages and usages (HID Usage Tables) that touchscreens describe themselves with.
inline constexpr uint32_t kUsagePageGenericDesktop = 0x01;
inline constexpr uint32_t kUsagePageDigitizers = 0x0D;

// Generic Desktop.
inline constexpr uint32_t kUsagePointer = 0x01;
inline constexpr uint32_t kUsageMouse = 0x02;
inline constexpr uint32_t kUsageX = 0x30;
inline constexpr uint32_t kUsageY = 0x31;

// Digitizers.
inline constexpr uint32_t kUsageTouchScreen = 0x04;
inline constexpr uint32_t kUsageTipSwitch = 0x42;
inline constexpr uint32_t kUsageInRange = 0x32;
inline constexpr uint32_t kUsageConfidence = 0x47;
inline constexpr uint32_t kUsageContactIdentifier = 0x51;
inline constexpr uint32_t kUsageDeviceMode = 0x52;
inline constexpr uint32_t kUsageDeviceIdentifier = 0x53;
inline constexpr uint32_t kUsageContactCount = 0x54;
inline constexpr uint32_t kUsageScanTime = 0x56;

}  // namespace mivu::platform::hid_usage
