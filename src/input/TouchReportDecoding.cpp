#include "input/TouchReportDecoding.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "input/TouchInputManagerEntryPoints.h"

namespace mivu {

using platform::HIDCollectionType;
using platform::HIDElement;

namespace {

bool HasUsage(const HIDElement& element, uint32_t usagePage, uint32_t usage) {
    return element.usagePage == usagePage && element.usage == usage;
}

bool IsCollectionOfType(const HIDElement& element, HIDCollectionType type) {
    return element.isCollection() && element.collectionType == type;
}

bool HoldsContactCollection(const HIDElement& collection) {
    return std::any_of(collection.children.begin(), collection.children.end(),
                       [](const HIDElement* child) { return IsContactCollection(*child); });
}

const HIDElement& TopLevelCollection(const HIDElement& element) {
    const HIDElement* topmost = &element;
    while (topmost->parent) topmost = topmost->parent;
    return *topmost;
}

bool HoldsContactCollectionAtAnyDepth(const HIDElement& collection) {
    return std::any_of(
        collection.children.begin(), collection.children.end(), [](const HIDElement* child) {
            return IsContactCollection(*child) ||
                   (child->isCollection() && HoldsContactCollectionAtAnyDepth(*child));
        });
}

// Calls `visit` with every field of a contact collection in report order, descending into nested
// collections (firmware wraps X and Y in a physical one) but not into another finger's collection.
template <typename Visit>
void ForEachContactField(const HIDElement& collection, Visit&& visit) {
    for (const HIDElement* child : collection.children) {
        if (!child->isCollection()) {
            visit(*child);
        } else if (!IsContactCollection(*child)) {
            ForEachContactField(*child, visit);
        }
    }
}

// Values arrive in report order, so the first one usually comes from inside a finger collection
// rather than from the collection that lists the fingers. Climb to the nearest collection that
// holds contact collections; without one, the topmost ancestor stands for the report.
const HIDElement& LayoutCollection(const HIDElement& element) {
    const HIDElement* topmost = &element;
    for (const HIDElement* ancestor = element.parent; ancestor; ancestor = ancestor->parent) {
        if (ancestor->isCollection() && HoldsContactCollection(*ancestor)) return *ancestor;
        topmost = ancestor;
    }
    return *topmost;
}

void PrintCollectionChildren(const HIDElement& collection) {
    for (const HIDElement* child : collection.children) {
        std::printf("    > %#02lx %#02lx  [%ld]\n", static_cast<unsigned long>(child->usagePage),
                    static_cast<unsigned long>(child->usage), static_cast<long>(child->cookie));
    }
}

// Every logical collection of the layout counts as a contact slot, whether it names its contact or
// not; a physical one only when it holds a Contact Identifier, which tells a finger from the
// physical collection of a pen or a mouse pointer.
bool IsLayoutContactCollection(const HIDElement& child) {
    return IsCollectionOfType(child, HIDCollectionType::Logical) ||
           (IsCollectionOfType(child, HIDCollectionType::Physical) &&
            HoldsContactIdentifier(child));
}

void PrintLayoutChild(const HIDElement& child, long index) {
    if (IsLayoutContactCollection(child)) {
        if (child.collectionType == HIDCollectionType::Logical) {
            std::printf(" > Logical collection %ld\n", index);
        } else {
            std::printf(" > Physical collection %ld\n", index);
        }
        PrintCollectionChildren(child);
    } else if (HasUsage(child, kUsagePageDigitizers, kUsageContactCount)) {
        std::puts(" > Contact Count");
    } else if (HasUsage(child, kUsagePageDigitizers, kUsageScanTime)) {
        std::puts(" > Scan Time");
    } else {
        std::printf(" > %#02lx %#02lx\n", static_cast<unsigned long>(child.usagePage),
                    static_cast<unsigned long>(child.usage));
    }
}

double FractionOfLogicalRange(int64_t value, const HIDElement& element) {
    // A degenerate range carries no position; report it as missing rather than as a non-number.
    if (element.logicalMax == element.logicalMin) return -1.0;
    return (static_cast<double>(value) - static_cast<double>(element.logicalMin)) /
           (static_cast<double>(element.logicalMax) - static_cast<double>(element.logicalMin));
}

bool LowByteSet(int64_t value) {
    return (value & 0xff) != 0;
}

}  // namespace

bool HoldsContactIdentifier(const HIDElement& element) {
    return std::any_of(element.children.begin(), element.children.end(),
                       [](const HIDElement* child) {
                           return HasUsage(*child, kUsagePageDigitizers, kUsageContactIdentifier);
                       });
}

bool IsContactCollection(const HIDElement& element) {
    return (IsCollectionOfType(element, HIDCollectionType::Logical) ||
            IsCollectionOfType(element, HIDCollectionType::Physical)) &&
           HoldsContactIdentifier(element);
}

bool BelongsToTouchReport(const HIDElement& element) {
    const HIDElement& topmost = TopLevelCollection(element);
    return IsCollectionOfType(topmost, HIDCollectionType::Application) &&
           HasUsage(topmost, kUsagePageDigitizers, kUsageTouchScreen) &&
           HoldsContactCollectionAtAnyDepth(topmost);
}

void IdentifyElements(DeviceState& state, const HIDElement& element, bool verbose) {
    const HIDElement& layout = LayoutCollection(element);
    if (verbose) {
        std::printf("# parent (type %u) has %ld children:\n", static_cast<unsigned>(layout.type),
                    static_cast<long>(layout.children.size()));
    }
    long index = 0;
    for (const HIDElement* child : layout.children) {
        if (IsLayoutContactCollection(*child)) {
            state.contactCollections.push_back(child);
            state.contactFields.push_back(ContactFieldsOf(*child));
        }
        if (verbose) PrintLayoutChild(*child, index);
        ++index;
    }
}

int64_t ValueOfElement(const DeviceState& state, const HIDElement* element) {
    if (!element) return kNoValue;
    return state.values.find(StorageKeyForElement(*element));
}

void NoteContactCount(DeviceState& state, int64_t count) {
    bool continuesSplitFrame =
        state.expectedContactCount > static_cast<int64_t>(state.contactCollections.size()) &&
        count == 0 && state.dispatchedContactCount > 0;
    if (continuesSplitFrame) return;
    state.expectedContactCount = count;
    state.dispatchedContactCount = 0;
}

std::vector<ContactField> ContactFieldsOf(const HIDElement& collection) {
    using Role = ContactField::Role;
    std::vector<ContactField> fields;
    // A repeated X or Y (a report count of 2) carries the position first and the centre of the
    // contact second; only the first one in report order is the position.
    bool xSeen = false;
    bool ySeen = false;
    ForEachContactField(collection, [&](const HIDElement& field) {
        if (HasUsage(field, kUsagePageDigitizers, kUsageTipSwitch)) {
            fields.push_back({&field, Role::TipSwitch});
        } else if (HasUsage(field, kUsagePageDigitizers, kUsageConfidence)) {
            fields.push_back({&field, Role::Confidence});
        } else if (HasUsage(field, kUsagePageDigitizers, kUsageContactIdentifier)) {
            fields.push_back({&field, Role::Identifier});
        } else if (HasUsage(field, kUsagePageGenericDesktop, kUsageX) &&
                   !std::exchange(xSeen, true)) {
            fields.push_back({&field, Role::X});
        } else if (HasUsage(field, kUsagePageGenericDesktop, kUsageY) &&
                   !std::exchange(ySeen, true)) {
            fields.push_back({&field, Role::Y});
        }
    });
    return fields;
}

namespace {

void DispatchContact(const DeviceState& state, const std::vector<ContactField>& fields) {
    using Role = ContactField::Role;
    int64_t contactID = 0;
    bool onSurface = false;
    bool confidence = false;
    bool reportsConfidence = false;
    double x = -1.0;
    double y = -1.0;
    for (const ContactField& field : fields) {
        reportsConfidence = reportsConfidence || field.role == Role::Confidence;
        int64_t value = ValueOfElement(state, field.element);
        if (value == kNoValue) continue;
        switch (field.role) {
            case Role::TipSwitch:
                onSurface = LowByteSet(value);
                break;
            case Role::Confidence:
                confidence = LowByteSet(value);
                break;
            case Role::Identifier:
                contactID = value;
                break;
            case Role::X:
                x = FractionOfLogicalRange(value, *field.element);
                break;
            case Role::Y:
                y = FractionOfLogicalRange(value, *field.element);
                break;
        }
    }
    TouchInputManagerUpdateTouchPosition(gTouchManager, state.locationID, contactID, onSurface,
                                         confidence, x, y, reportsConfidence);
}

}  // namespace

void DispatchTouchDataForCollection(const DeviceState& state, const HIDElement& collection) {
    DispatchContact(state, ContactFieldsOf(collection));
}

void DispatchTouches(DeviceState& state) {
    int64_t remaining = state.expectedContactCount - state.dispatchedContactCount;
    int64_t count = std::min(remaining, static_cast<int64_t>(state.contactCollections.size()));
    if (state.contactFields.size() != state.contactCollections.size()) {
        // A layout set without IdentifyElements.
        state.contactFields.clear();
        for (const HIDElement* collection : state.contactCollections) {
            state.contactFields.push_back(ContactFieldsOf(*collection));
        }
    }
    for (int64_t i = 0; i < count; ++i) {
        DispatchContact(state, state.contactFields[static_cast<size_t>(i)]);
    }
    state.dispatchedContactCount += count;
    if (state.dispatchedContactCount != state.expectedContactCount) return;
    state.dispatchedContactCount = 0;
    TouchInputManagerDidProcessReport(gTouchManager, state.locationID);
}

}  // namespace mivu
