#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HID.h"
#include "platform/RunLoop.h"
#include "platform/linux/HidrawDevice.h"

namespace mivu::platform::linux {

class EvdevGrabs;

// The HID bus of a Linux machine: every hidraw node as an HID interface.
//
// At construction the facility starts a udev monitor (watched on the run loop) and then enumerates
// the hidraw nodes present, so that none is missed in between. Each node is described from udev
// (HID_ID, name, physical path, its USB interface and device), its report descriptor read with
// HIDIOCGRDESCSIZE / HIDIOCGRDESC (from sysfs when the node cannot be opened) and parsed with our
// parser; a node whose descriptor does not parse is left out. Managers see the nodes as the
// simulated bus shows its devices (HidrawManager).
//
// The monitor reports hidraw nodes that come and go, evdev nodes that appear below a HID device
// (grabbed at once when that device is seized) and drivers bound again to a HID or USB device
// (the device's mode features are written again, since a touchscreen may come back from resume
// or re-enumeration in mouse mode).
//
// Input-monitoring access is granted when every touchscreen hidraw node present, and every evdev
// node its grab needs, opens for reading and writing; denied with the reason when one does not;
// unknown while no touchscreen is present. It is checked again at every touchscreen that
// appears, and a denial printed then.
class HidrawFacility final : public HIDFacility {
  public:
    struct Options {
        // The fd that carries the input reports of an open node, given the node's own fd: a
        // duplicate of it unless set. The tests hand out one end of a socket pair, since
        // umockdev does not emulate readiness on device nodes.
        std::function<int(const std::string& devnode, int nodeFd)> openReportStream;
    };

    explicit HidrawFacility(std::shared_ptr<RunLoop> runLoop);
    HidrawFacility(std::shared_ptr<RunLoop> runLoop, Options options);
    ~HidrawFacility() override;

    std::unique_ptr<HIDManager> createManager() override;
    HIDAccess checkAccess() const override;
    // There is no prompt on Linux: prints what the user must do when access is missing, and
    // answers whether it is granted.
    bool requestAccess() override;
    // Install the udev rule; with the reason when access was found denied.
    std::string accessAdvice() const override;

    // Why access was last found denied; empty when it was not.
    std::string accessDenialReason() const;
    // The hidraw devices present, in the order they were found.
    std::vector<std::shared_ptr<HidrawDevice>> devices() const;
    // The one place where evdev grabs are counted; other seizers of the backend share it.
    EvdevGrabs& grabs();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// What a user does to grant access: install the shipped udev rule.
std::string udevRuleAdvice();

}  // namespace mivu::platform::linux
