/*
 * Prints a parsed descriptor as text, either as the full element tree with its reports or as a
 * short summary. The tree is walked from its roots, parents before children, and each element's
 * line is put together from small helpers that return pieces of text. Nothing here changes the
 * tree.
 */
#include "Describe.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "UsageText.h"
#include "platform/hid/DescriptorSummary.h"

namespace mivu::hidtool {

using platform::HIDCollectionType;
using platform::HIDElement;
using platform::HIDElementType;
using platform::hid::ElementTree;
using platform::hid::ReportType;

namespace {

// There is no default case, so a compiler can warn when the enumeration gains a member; a value
// outside it falls through to "Unknown".
const char* typeName(HIDElementType type) {
    switch (type) {
        case HIDElementType::InputMisc:
            return "InputMisc";
        case HIDElementType::InputButton:
            return "InputButton";
        case HIDElementType::InputAxis:
            return "InputAxis";
        case HIDElementType::InputScanCodes:
            return "InputScanCodes";
        case HIDElementType::Output:
            return "Output";
        case HIDElementType::Feature:
            return "Feature";
        case HIDElementType::Collection:
            return "Collection";
    }
    return "Unknown";
}

// Built like typeName(), with "Unknown" for a value that matches no case.
const char* collectionName(HIDCollectionType type) {
    switch (type) {
        case HIDCollectionType::Physical:
            return "Physical";
        case HIDCollectionType::Application:
            return "Application";
        case HIDCollectionType::Logical:
            return "Logical";
        case HIDCollectionType::Report:
            return "Report";
        case HIDCollectionType::NamedArray:
            return "NamedArray";
        case HIDCollectionType::UsageSwitch:
            return "UsageSwitch";
        case HIDCollectionType::UsageModifier:
            return "UsageModifier";
    }
    return "Unknown";
}

// Each word brings its own leading space, so the result can be appended as it is and is empty when
// no flag is set.
std::string flagWords(const HIDElement& element) {
    std::string words;
    if (element.isConstant()) words += " constant";
    if (element.isArray()) words += " array";
    if (element.isRelative()) words += " relative";
    return words;
}

// A field of 16 bits in report 1, with range 0 to 4095 and starting at bit 8, gives " report 1
// size 16 count 1 logical 0..4095 bit 8", followed by its flags.
std::string fieldText(const HIDElement& element) {
    return " report " + std::to_string(element.reportID) + " size " +
           std::to_string(element.reportSize) + " count " + std::to_string(element.reportCount) +
           " logical " + std::to_string(element.logicalMin) + ".." +
           std::to_string(element.logicalMax) + " bit " + std::to_string(element.bitOffset) +
           flagWords(element);
}

std::string elementLine(const HIDElement& element) {
    // The number is printed beside the name, so a type shown as "Unknown" can still be told apart.
    auto type = static_cast<uint32_t>(element.type);
    std::string line = std::to_string(element.cookie) + " " + typeName(element.type) + "(" +
                       std::to_string(type) + ")";
    if (element.isCollection()) {
        auto collection = static_cast<uint32_t>(element.collectionType);
        line += std::string(" ") + collectionName(element.collectionType) + "(" +
                std::to_string(collection) + ")";
    }
    line += " usage " + usageText(element);
    // Collections get their own type instead of the report, size and range, which are printed for
    // the other elements only.
    if (!element.isCollection()) line += fieldText(element);
    return line;
}

// Calls itself for the children, one level deeper each time; an element at depth 2 is indented by
// four spaces.
void printElement(const HIDElement& element, int depth, std::ostream& out) {
    out << std::string(2 * depth, ' ') << elementLine(element) << '\n';
    for (const auto* child : element.children) printElement(*child, depth + 1, out);
}

void printReports(const ElementTree& tree, std::ostream& out) {
    out << "reports:\n";
    for (const auto& report : tree.reports()) {
        // Whether report IDs are in use is a property of the whole tree, so it is passed in for
        // the length of each report.
        out << "  " << reportTypeName(report.type) << ' ' << report.reportID << ": "
            << report.byteLength(tree.usesReportIDs()) << " bytes\n";
    }
}

}  // namespace

void printElementTree(const ElementTree& tree, std::ostream& out) {
    out << "elements: " << tree.elements().size()
        << ", report IDs: " << (tree.usesReportIDs() ? "yes" : "no") << '\n';
    for (const auto* root : tree.roots()) printElement(*root, 0, out);
    printReports(tree, out);
}

void printSummary(const ElementTree& tree, std::ostream& out) {
    // The text is written without an added line end; listDevices() also prints this summary, split
    // into lines and indented.
    out << platform::hid::formatSummary(platform::hid::summarize(tree));
}

}  // namespace mivu::hidtool
