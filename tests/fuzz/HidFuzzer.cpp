// Input: a report descriptor, then report bytes. The descriptor ends after its last top-level End
// Collection (or takes the whole input when no top-level collection closes); whatever follows is
// decoded as a report of every report the descriptor declares, and what decodes must encode back
// to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/hid/DescriptorParser.h"
#include "platform/hid/DescriptorSummary.h"
#include "platform/hid/ItemReader.h"
#include "platform/hid/ReportCodec.h"

namespace {

using namespace mivu::platform::hid;

constexpr uint8_t kCollectionTag = 0xA;
constexpr uint8_t kEndCollectionTag = 0xC;

size_t descriptorLength(std::span<const uint8_t> input) {
    ItemReader reader(input);
    Item item;
    size_t depth = 0;
    size_t end = 0;
    while (reader.next(item) == ItemReader::Status::Item) {
        if (item.type != ItemType::Main) continue;
        if (item.tag == kCollectionTag) ++depth;
        if (item.tag == kEndCollectionTag && depth > 0 && --depth == 0) end = reader.offset();
    }
    return end == 0 ? input.size() : end;
}

[[noreturn]] void failCheck(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

void checkRoundTrip(const ElementTree& tree, ReportType type, std::span<const uint8_t> report) {
    std::vector<ElementValue> values;
    if (decodeReport(tree, type, report, values, true) != DecodeStatus::Ok) return;
    const uint32_t reportID = tree.usesReportIDs() ? report[0] : 0;
    auto encoded = encodeReport(tree, type, reportID, values);
    if (!encoded) failCheck("decoded values do not encode");
    const ElementTree::ReportLayout* layout = tree.report(type, reportID);
    if (encoded->size() != layout->byteLength(tree.usesReportIDs())) failCheck("encoded length");
    // A report of no bits without an ID byte is empty on the wire, and empty never decodes.
    if (encoded->empty()) return;
    std::vector<ElementValue> again;
    if (decodeReport(tree, type, *encoded, again, true) != DecodeStatus::Ok) {
        failCheck("encoded report does not decode");
    }
    if (again != values) failCheck("encode then decode changed the values");
}

void decodeAll(const ElementTree& tree, std::span<const uint8_t> rest) {
    std::vector<uint8_t> report;
    for (const auto& layout : tree.reports()) {
        report.clear();
        if (tree.usesReportIDs()) report.push_back(static_cast<uint8_t>(layout.reportID));
        report.insert(report.end(), rest.begin(), rest.end());
        checkRoundTrip(tree, layout.type, report);
    }
    for (ReportType type : {ReportType::Input, ReportType::Output, ReportType::Feature}) {
        checkRoundTrip(tree, type, rest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const size_t length = descriptorLength(input);
    auto tree = parseReportDescriptor(input.first(length));
    if (!tree) return 0;
    (void)summarize(*tree);
    decodeAll(*tree, input.subspan(length));
    return 0;
}
