#include "platform/hid/DescriptorParser.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/hid/ItemReader.h"

namespace mivu::platform::hid {

namespace {

// Limits against descriptors that would make us allocate without bound. Real touchscreens stay far
// below them: the widest value field seen is 64 bits (serial numbers), the longest report a
// 4094-byte vendor output report, the deepest nesting 4 collections, the deepest Push 1.
constexpr uint32_t kMaxReportSize = 64;      // bits per field; values are decoded into 64 bits
constexpr uint32_t kMaxReportCount = 12288;  // fields per main item, as the Linux HID core allows
constexpr uint32_t kMaxReportBytes = 16384;  // one report as sent, report ID byte included
constexpr size_t kMaxElements = 65536;
constexpr size_t kMaxCollectionDepth = 32;
constexpr size_t kMaxPushDepth = 16;

constexpr uint32_t kGenericDesktopPage = 0x01;
constexpr uint32_t kButtonPage = 0x09;
constexpr uint32_t kFirstAxisUsage = 0x30;  // X
constexpr uint32_t kLastAxisUsage = 0x38;   // Wheel

namespace main_tag {
constexpr uint8_t kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB,
                  kEndCollection = 0xC;
}
namespace global_tag {
constexpr uint8_t kUsagePage = 0x0, kLogicalMinimum = 0x1, kLogicalMaximum = 0x2,
                  kPhysicalMinimum = 0x3, kPhysicalMaximum = 0x4, kUnitExponent = 0x5, kUnit = 0x6,
                  kReportSize = 0x7, kReportID = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB;
}
namespace local_tag {
constexpr uint8_t kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2, kDelimiter = 0xA;
}

// A maximum's data is kept raw until a main item uses it: whether it reads as signed depends on
// the minimum in force then, and descriptors give the two in either order.
struct RawMaximum {
    uint32_t data = 0;
    uint8_t size = 0;
};

struct GlobalState {
    uint32_t usagePage = 0;
    int64_t logicalMinimum = 0;
    RawMaximum logicalMaximum;
    int64_t physicalMinimum = 0;
    RawMaximum physicalMaximum;
    int32_t unitExponent = 0;
    uint32_t unit = 0;
    uint32_t reportSize = 0;
    uint32_t reportID = 0;
    uint32_t reportCount = 0;
};

// A Usage is a range of one.
struct UsageRange {
    uint32_t page = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    bool extended = false;  // the page came with the usage (a 4-byte item), not from Usage Page
};

struct LocalState {
    std::vector<UsageRange> usages;
    std::optional<Item> pendingMinimum;
    std::optional<Item> pendingMaximum;
    bool inDelimiterSet = false;
    bool delimiterSetTaken = false;

    void reset() {
        usages.clear();
        pendingMinimum.reset();
        pendingMaximum.reset();
        inDelimiterSet = false;
        delimiterSetTaken = false;
    }
    // Of a delimited set of alternative usages only the first counts, as in the Linux HID core.
    bool ignoresUsages() const { return inDelimiterSet && delimiterSetTaken; }
};

// As the Linux HID core reads them: a maximum is unsigned unless the minimum is negative.
int64_t resolveMaximum(int64_t minimum, RawMaximum maximum) {
    if (minimum >= 0) return maximum.data;
    Item item;
    item.size = maximum.size;
    item.data = maximum.data;
    return item.signedData();
}

// Many devices write the exponent as a two's-complement nibble; a value outside a nibble is read
// as a signed number of the item's size.
int32_t unitExponentOf(const Item& item) {
    if ((item.data & ~0xFu) == 0) {
        return (item.data & 0x8u) ? static_cast<int32_t>(item.data) - 16
                                  : static_cast<int32_t>(item.data);
    }
    return item.signedData();
}

const char* nameOf(ReportType type) {
    switch (type) {
        case ReportType::Input:
            return "Input";
        case ReportType::Output:
            return "Output";
        case ReportType::Feature:
            return "Feature";
    }
    return "?";
}

// Hands out the usage of each field in turn; the last usage repeats once the list runs out.
class UsageCursor {
  public:
    explicit UsageCursor(const std::vector<UsageRange>& usages) : usages_(usages) {}

    std::pair<uint32_t, uint32_t> next() {
        if (usages_.empty()) return {0, 0};
        const UsageRange& range = usages_[index_];
        std::pair<uint32_t, uint32_t> usage{range.page, range.first + step_};
        if (range.first + step_ < range.last) {
            ++step_;
        } else if (index_ + 1 < usages_.size()) {
            ++index_;
            step_ = 0;
        }
        return usage;
    }

  private:
    const std::vector<UsageRange>& usages_;
    size_t index_ = 0;
    uint32_t step_ = 0;
};

HIDElementType inputTypeOf(const HIDElement& element, bool padding) {
    if (padding) return HIDElementType::InputMisc;
    const bool variable = (element.flags & hid_flags::kVariable) != 0;
    if (!variable || element.reportSize == 1 || element.usagePage == kButtonPage) {
        return HIDElementType::InputButton;
    }
    const bool desktopAxis = element.usagePage == kGenericDesktopPage &&
                             element.usage >= kFirstAxisUsage && element.usage <= kLastAxisUsage;
    if (desktopAxis || element.isRelative()) return HIDElementType::InputAxis;
    return HIDElementType::InputMisc;
}

HIDElementType elementTypeOf(ReportType type) {
    switch (type) {
        case ReportType::Output:
            return HIDElementType::Output;
        case ReportType::Feature:
            return HIDElementType::Feature;
        case ReportType::Input:
            break;
    }
    return HIDElementType::InputMisc;
}

class Parser {
  public:
    explicit Parser(std::span<const uint8_t> descriptor) : reader_(descriptor) {}

    Result<ElementTree> run();

  private:
    bool fail(size_t offset, const std::string& reason);
    bool handle(const Item& item);
    bool handleMain(const Item& item);
    bool handleGlobal(const Item& item);
    bool handleLocal(const Item& item);

    bool addDataItem(const Item& item, ReportType type);
    void addFieldElements(const Item& item, ReportType type, uint32_t firstBit);
    HIDElement fieldTemplate(const Item& item, ReportType type) const;
    bool reserveElements(const Item& item, uint64_t count);
    bool openCollection(const Item& item);
    bool closeCollection(const Item& item);
    void completeUsagePages();

    bool setReportID(const Item& item);
    bool push(const Item& item);
    bool pop(const Item& item);

    void addUsage(const Item& item);
    bool completeUsageRange();
    bool setDelimiter(const Item& item);

    ItemReader reader_;
    ElementTree tree_;
    GlobalState global_;
    std::vector<GlobalState> globalStack_;
    LocalState local_;
    std::vector<HIDElement*> collections_;
    bool fieldsWithoutReportID_ = false;
    std::string error_;
};

Result<ElementTree> Parser::run() {
    Item item;
    bool any = false;
    for (;;) {
        const ItemReader::Status status = reader_.next(item);
        if (status == ItemReader::Status::End) break;
        if (status == ItemReader::Status::Truncated) {
            fail(reader_.offset(), "truncated item");
            return Result<ElementTree>::failure(error_);
        }
        any = true;
        if (!handle(item)) return Result<ElementTree>::failure(error_);
    }
    if (!any) return Result<ElementTree>::failure("empty report descriptor");
    if (!collections_.empty()) {
        return Result<ElementTree>::failure(
            std::to_string(collections_.size()) +
            " collection(s) left open at the end of the descriptor");
    }
    tree_.finish();
    return std::move(tree_);
}

bool Parser::fail(size_t offset, const std::string& reason) {
    error_ = reason + " at byte " + std::to_string(offset);
    return false;
}

bool Parser::handle(const Item& item) {
    switch (item.type) {
        case ItemType::Main:
            return handleMain(item);
        case ItemType::Global:
            return handleGlobal(item);
        case ItemType::Local:
            return handleLocal(item);
        case ItemType::Reserved:
            break;
    }
    return true;
}

bool Parser::handleMain(const Item& item) {
    if (local_.inDelimiterSet) return fail(item.offset, "main item inside an open Delimiter set");
    bool ok = true;
    switch (item.tag) {
        case main_tag::kInput:
            ok = addDataItem(item, ReportType::Input);
            break;
        case main_tag::kOutput:
            ok = addDataItem(item, ReportType::Output);
            break;
        case main_tag::kFeature:
            ok = addDataItem(item, ReportType::Feature);
            break;
        case main_tag::kCollection:
            ok = openCollection(item);
            break;
        case main_tag::kEndCollection:
            ok = closeCollection(item);
            break;
        default:
            break;  // reserved main items carry nothing we read
    }
    local_.reset();
    return ok;
}

bool Parser::handleGlobal(const Item& item) {
    switch (item.tag) {
        case global_tag::kUsagePage:
            global_.usagePage = item.data & 0xFFFF;
            break;
        case global_tag::kLogicalMinimum:
            global_.logicalMinimum = item.signedData();
            break;
        case global_tag::kLogicalMaximum:
            global_.logicalMaximum = {item.data, item.size};
            break;
        case global_tag::kPhysicalMinimum:
            global_.physicalMinimum = item.signedData();
            break;
        case global_tag::kPhysicalMaximum:
            global_.physicalMaximum = {item.data, item.size};
            break;
        case global_tag::kUnitExponent:
            global_.unitExponent = unitExponentOf(item);
            break;
        case global_tag::kUnit:
            global_.unit = item.data;
            break;
        case global_tag::kReportSize:
            if (item.data > kMaxReportSize) {
                return fail(item.offset, "Report Size " + std::to_string(item.data) + " above " +
                                             std::to_string(kMaxReportSize) + " bits");
            }
            global_.reportSize = item.data;
            break;
        case global_tag::kReportID:
            return setReportID(item);
        case global_tag::kReportCount:
            if (item.data > kMaxReportCount) {
                return fail(item.offset, "Report Count " + std::to_string(item.data) + " above " +
                                             std::to_string(kMaxReportCount));
            }
            global_.reportCount = item.data;
            break;
        case global_tag::kPush:
            return push(item);
        case global_tag::kPop:
            return pop(item);
        default:
            break;  // reserved
    }
    return true;
}

bool Parser::handleLocal(const Item& item) {
    switch (item.tag) {
        case local_tag::kUsage:
            if (!local_.ignoresUsages()) addUsage(item);
            break;
        case local_tag::kUsageMinimum:
            if (local_.ignoresUsages()) break;
            local_.pendingMinimum = item;
            return completeUsageRange();
        case local_tag::kUsageMaximum:
            if (local_.ignoresUsages()) break;
            local_.pendingMaximum = item;
            return completeUsageRange();
        case local_tag::kDelimiter:
            return setDelimiter(item);
        default:
            break;  // designators and strings do not reach the elements
    }
    return true;
}

bool Parser::setReportID(const Item& item) {
    if (item.data == 0 || item.data > ElementTree::kMaxReportID) {
        return fail(item.offset, "Report ID " + std::to_string(item.data) + " outside 1..255");
    }
    if (fieldsWithoutReportID_) {
        return fail(item.offset, "Report ID after fields that have none");
    }
    global_.reportID = item.data;
    tree_.setUsesReportIDs(true);
    return true;
}

bool Parser::push(const Item& item) {
    if (globalStack_.size() >= kMaxPushDepth) {
        return fail(item.offset, "Push nested deeper than " + std::to_string(kMaxPushDepth));
    }
    globalStack_.push_back(global_);
    return true;
}

bool Parser::pop(const Item& item) {
    if (globalStack_.empty()) return fail(item.offset, "Pop without Push");
    global_ = globalStack_.back();
    globalStack_.pop_back();
    return true;
}

void Parser::addUsage(const Item& item) {
    UsageRange usage;
    if (item.size == 4) {
        usage.page = item.data >> 16;
        usage.first = usage.last = item.data & 0xFFFF;
        usage.extended = true;
    } else {
        usage.page = global_.usagePage;
        usage.first = usage.last = item.data;
    }
    local_.usages.push_back(usage);
    local_.delimiterSetTaken = local_.inDelimiterSet;
}

// Minimum and maximum pair up in either order; a range whose maximum is below its minimum is
// empty, as the Linux HID core reads it.
bool Parser::completeUsageRange() {
    if (!local_.pendingMinimum || !local_.pendingMaximum) return true;
    const Item minimum = *local_.pendingMinimum;
    const Item maximum = *local_.pendingMaximum;
    local_.pendingMinimum.reset();
    local_.pendingMaximum.reset();
    local_.delimiterSetTaken = local_.inDelimiterSet;

    UsageRange range;
    range.page = global_.usagePage;
    if (minimum.size == 4) {
        range.page = minimum.data >> 16;
        range.extended = true;
    }
    if (maximum.size == 4) {
        if (range.extended && (maximum.data >> 16) != range.page) {
            return fail(maximum.offset, "Usage Minimum and Usage Maximum on different pages");
        }
        range.page = maximum.data >> 16;
        range.extended = true;
    }
    range.first = minimum.data & 0xFFFF;
    range.last = maximum.data & 0xFFFF;
    if (range.first <= range.last) local_.usages.push_back(range);
    return true;
}

bool Parser::setDelimiter(const Item& item) {
    if (item.data != 0) {
        if (local_.inDelimiterSet) return fail(item.offset, "nested Delimiter");
        local_.inDelimiterSet = true;
        local_.delimiterSetTaken = false;
    } else {
        if (!local_.inDelimiterSet) return fail(item.offset, "Delimiter close without open");
        local_.inDelimiterSet = false;
    }
    return true;
}

// A usage without its own page takes the page in force at the main item, unless a later usage of
// the list already took that page (so a page change between usages stays), as the Linux HID core
// does. This accepts the Usage Page written after the Usage that some devices have.
void Parser::completeUsagePages() {
    for (auto it = local_.usages.rbegin(); it != local_.usages.rend(); ++it) {
        if (it->extended) continue;
        if (it->page == global_.usagePage) break;
        it->page = global_.usagePage;
    }
}

bool Parser::reserveElements(const Item& item, uint64_t count) {
    if (tree_.elements().size() + count > kMaxElements) {
        return fail(item.offset, "more than " + std::to_string(kMaxElements) + " elements");
    }
    return true;
}

bool Parser::addDataItem(const Item& item, ReportType type) {
    const std::string name = nameOf(type);
    if (global_.reportID == 0 && tree_.usesReportIDs()) {
        return fail(item.offset, name + " item without a Report ID where Report IDs are used");
    }
    if (global_.reportID == 0) fieldsWithoutReportID_ = true;

    const uint64_t bits = static_cast<uint64_t>(global_.reportSize) * global_.reportCount;
    ElementTree::ReportLayout& layout = tree_.reportFor(type, global_.reportID);
    if (layout.bitLength + bits > (kMaxReportBytes - 1) * 8ull) {
        return fail(item.offset, name + " report " + std::to_string(global_.reportID) +
                                     " longer than " + std::to_string(kMaxReportBytes) + " bytes");
    }
    const uint32_t firstBit = layout.bitLength;
    layout.bitLength += static_cast<uint32_t>(bits);
    if (bits == 0) return true;

    const bool padding = local_.usages.empty() && (item.data & hid_flags::kConstant) != 0;
    if (!reserveElements(item, padding ? 1 : global_.reportCount)) return false;
    completeUsagePages();
    addFieldElements(item, type, firstBit);
    return true;
}

HIDElement Parser::fieldTemplate(const Item& item, ReportType type) const {
    HIDElement element;
    element.type = elementTypeOf(type);
    element.reportID = global_.reportID;
    element.reportSize = global_.reportSize;
    element.reportCount = 1;
    element.flags = item.data;
    element.logicalMin = global_.logicalMinimum;
    element.logicalMax = resolveMaximum(global_.logicalMinimum, global_.logicalMaximum);
    element.physicalMin = global_.physicalMinimum;
    element.physicalMax = resolveMaximum(global_.physicalMinimum, global_.physicalMaximum);
    // Both physical extents 0 means "not given": they are the logical ones then (HID 1.11).
    if (element.physicalMin == 0 && element.physicalMax == 0) {
        element.physicalMin = element.logicalMin;
        element.physicalMax = element.logicalMax;
    }
    element.unit = global_.unit;
    element.unitExponent = global_.unitExponent;
    // A data item outside every collection (a Feature after the last End Collection, as some 3M
    // firmware sends) is kept as a top-level element, as the Linux kernel keeps it: HID 1.11
    // groups main items into collections but does not make a descriptor without one invalid, and
    // such an item belongs to no application collection, so it changes no matching.
    element.parent = collections_.empty() ? nullptr : collections_.back();
    return element;
}

void Parser::addFieldElements(const Item& item, ReportType type, uint32_t firstBit) {
    const HIDElement base = fieldTemplate(item, type);
    const bool padding = local_.usages.empty() && base.isConstant();
    const bool array = base.isArray();
    const uint32_t elementCount = padding ? 1 : global_.reportCount;
    UsageCursor usages(local_.usages);
    const auto firstUsage = UsageCursor(local_.usages).next();

    // Adding elements leaves the reports alone, so the layout reference stays valid.
    auto& layoutElements = tree_.reportFor(type, global_.reportID).elements;
    for (uint32_t i = 0; i < elementCount; ++i) {
        HIDElement element = base;
        element.bitOffset = firstBit + i * global_.reportSize;
        if (padding) element.reportCount = global_.reportCount;
        std::tie(element.usagePage, element.usage) = array ? firstUsage : usages.next();
        if (type == ReportType::Input) element.type = inputTypeOf(element, padding);
        layoutElements.push_back(&tree_.addElement(std::move(element)));
    }
}

bool Parser::openCollection(const Item& item) {
    if (collections_.size() >= kMaxCollectionDepth) {
        return fail(item.offset,
                    "collections nested deeper than " + std::to_string(kMaxCollectionDepth));
    }
    if (!reserveElements(item, 1)) return false;
    completeUsagePages();
    HIDElement collection;
    collection.type = HIDElementType::Collection;
    collection.collectionType = static_cast<HIDCollectionType>(item.data);
    std::tie(collection.usagePage, collection.usage) = UsageCursor(local_.usages).next();
    collection.parent = collections_.empty() ? nullptr : collections_.back();
    collections_.push_back(&tree_.addElement(std::move(collection)));
    return true;
}

bool Parser::closeCollection(const Item& item) {
    if (collections_.empty()) return fail(item.offset, "End Collection without Collection");
    collections_.pop_back();
    return true;
}

}  // namespace

Result<ElementTree> parseReportDescriptor(std::span<const uint8_t> descriptor) {
    return Parser(descriptor).run();
}

}  // namespace mivu::platform::hid
