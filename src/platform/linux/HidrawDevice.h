#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/hid/DecodingDevice.h"
#include "platform/hid/ElementTree.h"
#include "platform/linux/HidrawNode.h"

namespace mivu::platform::linux {

class EvdevGrabs;
class HidrawDevice;

// What a device needs of the facility it belongs to. Devices hold it weakly: they may outlive it.
class HidrawHost {
  public:
    virtual ~HidrawHost() = default;
    virtual std::shared_ptr<RunLoop> runLoop() const = 0;
    virtual EvdevGrabs& grabs() = 0;
    // The fd that carries the input reports of an open node (see HidrawFacility::Options);
    // the device owns it. -1 with errno set on failure.
    virtual int openReportStream(const std::string& devnode, int nodeFd) = 0;
    // The evdev nodes ("/dev/input/eventN") that the kernel created for this HID device.
    virtual std::vector<std::string> evdevNodesOf(const HidrawDevice& device) const = 0;
    // The device vanished while it was read (hang-up or a read error).
    virtual void deviceVanished(const std::shared_ptr<HidrawDevice>& device) = 0;
};

// One hidraw node as an HID interface (the contract in platform/HID.h; values, queues and
// callbacks through hid::DecodingDevice, as on the simulated device).
//
// One device serves every manager and every direct user. Each manager's open is kept apart
// (openFor/closeFor, one per manager), so that a manager that closes and opens again does not undo
// someone else's open; direct opens nest: every successful open() is undone by one close(), the
// latest first. The first open of any kind opens /dev/hidrawN read-write and non-blocking and
// watches its reports on the run loop; the last close closes it. Each readiness reads one report.
//
// Seize: while any open in force asked for it, every evdev node of the same HID device is grabbed
// (through EvdevGrabs), also nodes that appear later. A grab waits until no contact is down (every
// Tip Switch and button of the reports read since the node was opened is 0), since grabbing
// mid-touch leaves a button pressed downstream. A grab that fails is printed with its reason, and
// the device works on without it. When it fails at open, the answer is kIOReturnExclusiveAccess:
// a manager's open stays in force all the same (its devices work unseized); a direct open leaves
// the device as it was, as any failed open does, so that a caller that drops a failed open leaks
// no seize.
//
// A device that hangs up or fails a read is closed and reported removed once; so is one that udev
// reports removed.
class HidrawDevice final : public hid::DecodingDevice,
                           public std::enable_shared_from_this<HidrawDevice> {
  public:
    HidrawDevice(HidrawNode node, std::shared_ptr<const hid::ElementTree> tree,
                 std::weak_ptr<HidrawHost> host);
    ~HidrawDevice() override;

    // HIDDevice
    std::optional<HIDPropertyValue> property(std::string_view key) const override;
    uint64_t serviceID() const override;
    // The HID device (the parent of the hidraw node and of its input devices).
    RegistryObject service() const override;
    std::optional<std::vector<const HIDElement*>> copyMatchingElements() const override;
    // kIOReturnNoDevice when gone; the open(2) failure mapped (kIOReturnNotPermitted without
    // access).
    IOReturn open(uint32_t options) override;
    IOReturn close() override;
    // The open of one manager (`opener`), with its options; opening again for the same manager
    // changes nothing. kIOReturnNoDevice when gone, the open(2) failure mapped, or
    // kIOReturnExclusiveAccess for a refused grab with the open in force.
    IOReturn openFor(const void* opener, uint32_t options);
    // Undoes the manager's open; kIOReturnNotOpen when it has none.
    IOReturn closeFor(const void* opener);
    // Feature elements go out with HIDIOCSFEATURE, output elements with write(2), the other
    // fields of the report at their current values; the errno of a failure is mapped.
    IOReturn setValue(const HIDElement& element, int64_t value) override;
    bool isOpen() const override { return anyOpen() && !gone_; }

    const HidrawNode& node() const { return node_; }
    bool isGone() const { return gone_; }
    bool isSeized() const;
    // Whether a grab waits for the contacts to lift.
    bool isGrabPending() const { return grabPending_; }

    // Called by the facility.
    // The node has gone: the device closes and delivers nothing more.
    void markGone();
    void evdevNodeAppeared(const std::string& devnode);
    void evdevNodeVanished(const std::string& devnode);
    // Writes the Device Mode and Device Identifier features again, with the values last written,
    // after the device was bound again (a touchscreen may come back in mouse mode).
    void resendModeFeatures();

  private:
    struct ModeWrite {
        const HIDElement* element;
        int64_t value;
    };

    std::shared_ptr<RunLoop> runLoop() const override;
    bool anyOpen() const { return !opens_.empty() || !managerOpens_.empty(); }
    IOReturn openNode();
    void closeNode();
    IOReturn seizeForOpen(uint32_t options);
    void afterClose();
    void readReport();
    void deliver(std::span<const uint8_t> report);
    void reportDecoded() override;
    void vanish(const std::string& why);
    void updateSeize();
    IOReturn grabAll();
    void releaseGrabs();
    bool anyContactDown() const;
    IOReturn writeReport(const HIDElement& element, std::span<const uint8_t> report);
    void rememberModeWrite(const HIDElement& element, int64_t value);

    HidrawNode node_;
    std::weak_ptr<HidrawHost> host_;
    int nodeFd_ = -1;
    int streamFd_ = -1;
    Cancellable watch_;
    bool gone_ = false;
    std::vector<uint32_t> opens_;                   // options of every direct open, latest last
    std::map<const void*, uint32_t> managerOpens_;  // options of each manager's open
    bool seizeWanted_ = false;
    bool grabPending_ = false;
    bool reportSinceOpen_ = false;
    std::set<std::string> heldNodes_;
    std::vector<ModeWrite> modeWrites_;
    std::vector<uint8_t> buffer_;
};

// The errno of a failed system call as an IOKit result code.
IOReturn ioReturnFromErrno(int error);

}  // namespace mivu::platform::linux
