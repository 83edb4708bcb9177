/*
 * Lists the HID devices of a Linux machine and records their input reports as text. Listing first
 * finds the primary interface of each LocationID, then prints every listing with a verdict.
 * Recording chooses devices, opens them all, writes their headers, and then writes reports from
 * callbacks while the run loop runs. Both return 0 on success and 1 on failure, with results on
 * one stream and problems on the other.
 */
#include "LinuxCommands.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

#include "Describe.h"
#include "platform/hid/DescriptorSummary.h"

namespace mivu::hidtool {
namespace {

using platform::linux::HidrawDevice;
using platform::linux::HidrawListing;

// The digits are a minimum, not a limit: 0x5 with 4 digits gives "0005", while 0x12345 gives
// "12345". Eight digits at most are needed for 32 bits, so those and the terminator fit the
// buffer.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string locationText(uint32_t locationID) {
    return "0x" + hex(locationID, 8);
}

std::string identity(const platform::linux::HidrawNode& node) {
    return hex(node.bus, 4) + ":" + hex(node.vendorID, 4) + ":" + hex(node.productID, 4);
}

// Asks less than touchscreenVerdict(): a Touch Screen collection is enough, even without contacts
// or a Contact Count.
bool isTouchscreen(const platform::hid::ElementTree& tree) {
    return platform::hid::summarize(tree).touchScreenCollections > 0;
}

// For each LocationID, the listing that the input module takes as the primary interface: the
// first with the most contact collections.
std::map<uint32_t, const HidrawListing*> primaryInterfaces(const std::vector<HidrawListing>& all) {
    // The pointers refer to elements of `all`, which must stay in place while the map is used.
    std::map<uint32_t, const HidrawListing*> primary;
    for (const auto& listing : all) {
        if (!listing.node || !listing.tree || !isTouchscreen(*listing.tree)) continue;
        auto [entry, added] = primary.emplace(listing.node->locationID, &listing);
        // Only a strictly greater count replaces the entry, so a tie keeps the earlier one: counts
        // of 2, 5 and 5 choose the second listing.
        if (!added && platform::hid::summarize(*listing.tree).contactCollections >
                          platform::hid::summarize(*entry->second->tree).contactCollections) {
            entry->second = &listing;
        }
    }
    return primary;
}

// Prints as much as is known: only the path and problem without a node, the identity without a
// tree, and otherwise the summary and verdict too. The listing must be the same object that
// primaryInterfaces() saw, since the two are compared by address.
void printListing(const HidrawListing& listing,
                  const std::map<uint32_t, const HidrawListing*>& primary, std::ostream& out) {
    if (!listing.node) {
        out << listing.syspath << ": " << listing.problem << "\n";
        return;
    }
    const auto& node = *listing.node;
    out << node.devnode << ": " << identity(node) << " \"" << node.name << "\" LocationID "
        << locationText(node.locationID) << "\n";
    if (!node.phys.empty()) out << "  phys: " << node.phys << "\n";
    if (!listing.tree) {
        out << "  touchscreen: no (" << listing.problem << ")\n";
        return;
    }
    // The summary is written to a string first, so that each of its lines can be indented.
    std::ostringstream summary;
    printSummary(*listing.tree, summary);
    std::istringstream lines(summary.str());
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
    std::string verdict = touchscreenVerdict(*listing.tree);
    // The descriptor's own shortcomings are named first; only a device that passes is compared
    // with the primary interface at its LocationID.
    if (verdict.empty()) {
        auto it = primary.find(node.locationID);
        if (it != primary.end() && it->second != &listing) {
            verdict =
                it->second->node->devnode + " of the same touchscreen has more contact collections";
        }
    }
    out << "  touchscreen: " << (verdict.empty() ? "yes" : "no (" + verdict + ")") << "\n";
}

// The count is decimal and the bytes are hexadecimal, so the bytes 01 and ff give "2 01 ff".
void writeHexBytes(std::ostream& out, std::span<const uint8_t> bytes) {
    out << bytes.size();
    for (uint8_t byte : bytes) out << ' ' << hex(byte, 2);
}

void writeHeader(std::ostream& out, const HidrawDevice& device, size_t index, bool withIndex,
                 const std::vector<uint8_t>& descriptor) {
    const auto& node = device.node();
    if (withIndex) out << "D: " << index << "\n";
    out << "R: ";
    writeHexBytes(out, descriptor);
    out << "\nN: " << node.name << "\n";
    if (!node.phys.empty()) out << "P: " << node.phys << "\n";
    // std::hex stays in force on a stream, so std::dec must follow; otherwise later byte counts
    // and device indexes would come out in hexadecimal.
    out << "I: " << std::hex << node.bus << ' ' << hex(node.vendorID, 4) << ' '
        << hex(node.productID, 4) << std::dec << "\n";
}

std::string timeText(double seconds) {
    // Negative times become zero and others are rounded to the nearest microsecond: 1.2345678
    // gives 1234568 and prints as 000001.234568.
    auto micros = static_cast<long long>(seconds < 0 ? 0 : seconds * 1e6 + 0.5);
    char text[40];
    std::snprintf(text, sizeof text, "%06lld.%06lld", micros / 1000000, micros % 1000000);
    return text;
}

// Works in two passes: it collects the LocationIDs of the wanted devices, then takes every device
// at those locations. Naming one node therefore also brings in the other interfaces that share its
// LocationID. The result keeps the facility's order, not that of the names, and is empty with
// `error` set on failure.
std::vector<std::shared_ptr<HidrawDevice>> chooseDevices(
    const std::vector<std::string>& nodes, const platform::linux::HidrawFacility& facility,
    std::string& error) {
    auto present = facility.devices();
    std::vector<uint32_t> locations;
    for (const auto& device : present) {
        bool wanted = nodes.empty() ? isTouchscreen(device->tree())
                                    : std::find(nodes.begin(), nodes.end(),
                                                device->node().devnode) != nodes.end();
        if (wanted) locations.push_back(device->node().locationID);
    }
    // One absent name fails the whole request, even if the other nodes were found.
    for (const auto& node : nodes) {
        bool found = std::any_of(present.begin(), present.end(), [&](const auto& device) {
            return device->node().devnode == node;
        });
        if (!found) {
            error = "no HID device " + node;
            return {};
        }
    }
    std::vector<std::shared_ptr<HidrawDevice>> chosen;
    for (const auto& device : present) {
        if (std::find(locations.begin(), locations.end(), device->node().locationID) !=
            locations.end()) {
            chosen.push_back(device);
        }
    }
    // With names given, each was found above and something is chosen, so this message serves only
    // the automatic choice.
    if (chosen.empty()) error = present.empty() ? "no HID devices found" : "no touchscreen found";
    return chosen;
}

}  // namespace

// An empty text means yes; otherwise the first requirement not met is named, in the order checked
// here.
std::string touchscreenVerdict(const platform::hid::ElementTree& tree) {
    auto summary = platform::hid::summarize(tree);
    if (summary.touchScreenCollections == 0) return "no Touch Screen collection";
    if (summary.contactCollections == 0) {
        return "no logical contact collection with a Contact Identifier";
    }
    if (!summary.contactCount) return "no Contact Count";
    return {};
}

int listDevices(const std::vector<HidrawListing>& listings, std::ostream& out, std::ostream& err) {
    if (listings.empty()) {
        err << "mivutouch-hid: no HID devices found (no hidraw nodes)\n";
        return 1;
    }
    auto primary = primaryInterfaces(listings);
    std::string denied;
    for (const auto& listing : listings) {
        printListing(listing, primary, out);
        // Only the first access problem of a touchscreen is kept; the loop goes on so that every
        // device is still listed.
        if (denied.empty() && listing.tree && isTouchscreen(*listing.tree)) {
            denied = listing.accessProblem;
        }
    }
    // Flushed before the error is written, so the list comes first when both streams share a
    // terminal.
    out.flush();
    if (denied.empty()) return 0;
    err << "mivutouch-hid: no access to the touchscreen: " << denied << "; "
        << platform::linux::udevRuleAdvice() << "\n";
    return 1;
}

int recordDevices(const std::vector<std::string>& nodes, platform::linux::HidrawFacility& facility,
                  platform::linux::PollRunLoop& loop, std::ostream& out, std::ostream& err) {
    std::string error;
    auto devices = chooseDevices(nodes, facility, error);
    if (devices.empty()) {
        err << "mivutouch-hid: " << error << "\n";
        return 1;
    }
    // All devices are opened before any header is written, so a refusal leaves the output empty.
    for (const auto& device : devices) {
        if (device->open(0) != platform::kIOReturnSuccess) {
            err << "mivutouch-hid: no access to the touchscreen: "
                << platform::linux::whyNotOpenable(device->node().devnode) << "; "
                << platform::linux::udevRuleAdvice() << "\n";
            // Closes the devices opened before the failure; isOpen() passes over those not reached
            // yet.
            for (const auto& opened : devices) {
                if (opened->isOpen()) opened->close();
            }
            return 1;
        }
    }
    // Index lines are written only when several devices share the recording.
    bool withIndex = devices.size() > 1;
    for (size_t i = 0; i < devices.size(); ++i) {
        auto descriptor = platform::linux::loadReportDescriptor(devices[i]->node());
        writeHeader(out, *devices[i], i, withIndex,
                    descriptor ? *descriptor : std::vector<uint8_t>{});
    }
    out.flush();
    double start = loop.now();
    // This is no valid index, so the first report always counts as a change of device. With two
    // devices, reports from 0, 0 and 1 give a D line before the first and third only.
    size_t last = devices.size();
    for (size_t i = 0; i < devices.size(); ++i) {
        // The index is captured by value because it changes with the loop; the rest is captured by
        // reference and lives in this function, so the callbacks must not outlast it.
        devices[i]->registerInputReportCallback(
            [&, i](platform::IOReturn, uint32_t, std::span<const uint8_t> report) {
                if (withIndex && i != last) out << "D: " << i << "\n";
                last = i;
                out << "E: " << timeText(loop.now() - start) << ' ';
                writeHexBytes(out, report);
                out << "\n";
                // Flushed after each report, so what has been recorded so far is already handed on
                // if the program is ended abruptly.
                out.flush();
            });
    }
    // Reports are written from inside this call, which returns when the loop is stopped.
    loop.run();
    for (const auto& device : devices) {
        // The callback is removed before the function returns, since a device that is still shared
        // elsewhere would otherwise keep references to dead locals.
        device->registerInputReportCallback({});
        if (device->isOpen()) device->close();
    }
    return 0;
}

}  // namespace mivu::hidtool
