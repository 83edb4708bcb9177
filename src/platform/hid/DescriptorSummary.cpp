/*
 * Reduces an element tree to a few counts and one flag, then renders them as text. summarize()
 * feeds the tree's flat element list to count(), which updates one shared summary, so collections
 * at any depth are reached without recursion. formatSummary() needs only the finished summary, not
 * the tree.
 */
#include "platform/hid/DescriptorSummary.h"

#include <algorithm>

#include "platform/HIDUsages.h"

namespace mivu::platform::hid {

namespace {

using namespace hid_usage;

bool is(const HIDElement& element, uint32_t page, uint32_t usage) {
    return element.usagePage == page && element.usage == usage;
}

bool isCollection(const HIDElement& element, HIDCollectionType type) {
    return element.isCollection() && element.collectionType == type;
}

// Looks at direct children only: an identifier nested in an inner collection does not make the
// outer one match. The child lists are linked by ElementTree::finish(), so before that call
// nothing is found here.
bool hasContactIdentifierChild(const HIDElement& collection) {
    return std::any_of(collection.children.begin(), collection.children.end(),
                       [](const HIDElement* child) {
                           return is(*child, kUsagePageDigitizers, kUsageContactIdentifier);
                       });
}

void count(const HIDElement& element, DescriptorSummary& summary) {
    if (isCollection(element, HIDCollectionType::Application)) {
        if (is(element, kUsagePageDigitizers, kUsageTouchScreen)) ++summary.touchScreenCollections;
        if (is(element, kUsagePageGenericDesktop, kUsageMouse) ||
            is(element, kUsagePageGenericDesktop, kUsagePointer)) {
            ++summary.mouseCollections;
        }
    }
    // The usage of the logical collection itself is not checked; its child alone decides.
    if (isCollection(element, HIDCollectionType::Logical) && hasContactIdentifierChild(element)) {
        ++summary.contactCollections;
    }
    if (element.isInput() && is(element, kUsagePageDigitizers, kUsageContactCount)) {
        summary.contactCount = true;
    }
    // Each matching element adds one, so a descriptor with one Device Mode and one Device
    // Identifier feature yields 2.
    if (element.type == HIDElementType::Feature &&
        (is(element, kUsagePageDigitizers, kUsageDeviceMode) ||
         is(element, kUsagePageDigitizers, kUsageDeviceIdentifier))) {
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
