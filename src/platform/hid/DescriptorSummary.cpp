#include "platform/hid/DescriptorSummary.h"

#include <algorithm>

namespace mivu::platform::hid {

namespace {

constexpr uint32_t kGenericDesktopPage = 0x01;
constexpr uint32_t kPointerUsage = 0x01;
constexpr uint32_t kMouseUsage = 0x02;
constexpr uint32_t kDigitizersPage = 0x0D;
constexpr uint32_t kTouchScreenUsage = 0x04;
constexpr uint32_t kDeviceModeUsage = 0x52;
constexpr uint32_t kDeviceIdentifierUsage = 0x53;
constexpr uint32_t kContactIdentifierUsage = 0x51;
constexpr uint32_t kContactCountUsage = 0x54;

bool is(const HIDElement& element, uint32_t page, uint32_t usage) {
    return element.usagePage == page && element.usage == usage;
}

bool isCollection(const HIDElement& element, HIDCollectionType type) {
    return element.isCollection() && element.collectionType == type;
}

bool hasContactIdentifierChild(const HIDElement& collection) {
    return std::any_of(collection.children.begin(), collection.children.end(),
                       [](const HIDElement* child) {
                           return is(*child, kDigitizersPage, kContactIdentifierUsage);
                       });
}

void count(const HIDElement& element, DescriptorSummary& summary) {
    if (isCollection(element, HIDCollectionType::Application)) {
        if (is(element, kDigitizersPage, kTouchScreenUsage)) ++summary.touchScreenCollections;
        if (is(element, kGenericDesktopPage, kMouseUsage) ||
            is(element, kGenericDesktopPage, kPointerUsage)) {
            ++summary.mouseCollections;
        }
    }
    if (isCollection(element, HIDCollectionType::Logical) && hasContactIdentifierChild(element)) {
        ++summary.contactCollections;
    }
    if (element.isInput() && is(element, kDigitizersPage, kContactCountUsage)) {
        summary.contactCount = true;
    }
    if (element.type == HIDElementType::Feature &&
        (is(element, kDigitizersPage, kDeviceModeUsage) ||
         is(element, kDigitizersPage, kDeviceIdentifierUsage))) {
        ++summary.deviceModeFeatures;
    }
}

}  // namespace

DescriptorSummary summarize(const ElementTree& tree) {
    DescriptorSummary summary;
    for (const HIDElement* element : tree.elements()) count(*element, summary);
    return summary;
}

std::string formatSummary(const DescriptorSummary& summary) {
    std::string text;
    text += "touch_screen_collections: " + std::to_string(summary.touchScreenCollections) + "\n";
    text += "contact_collections: " + std::to_string(summary.contactCollections) + "\n";
    text += std::string("contact_count: ") + (summary.contactCount ? "yes" : "no") + "\n";
    text += "device_mode_features: " + std::to_string(summary.deviceModeFeatures) + "\n";
    text += "mouse_collections: " + std::to_string(summary.mouseCollections) + "\n";
    return text;
}

}  // namespace mivu::platform::hid
