#include "platform/linux/HidrawFacility.h"

#include "platform/linux/FailureReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/HIDUsages.h"
#include "platform/hid/DescriptorParser.h"
#include "platform/linux/EvdevGrabs.h"
#include "platform/linux/HidrawInventory.h"
#include "platform/linux/HidrawManager.h"
#include "platform/linux/Udev.h"

namespace mivu::platform::linux {
namespace {

constexpr HIDUsagePair kTouchScreen{hid_usage::kUsagePageDigitizers, hid_usage::kUsageTouchScreen};

bool isTouchscreen(const HidrawDevice& device) {
    auto pairs = device.usagePairs();
    return std::find(pairs.begin(), pairs.end(), kTouchScreen) != pairs.end();
}

bool isEvdevNode(const std::string& devnode) {
    return devnode.starts_with("/dev/input/event");
}

}  // namespace

std::string udevRuleAdvice() {
    return "install the udev rule 70-mivutouch.rules and its helper mivutouch-udev-id (the "
           "package, or cmake --install BUILD --component udev; see the README) and plug the "
           "touchscreen in again";
}

struct HidrawFacility::State final : HidrawHost,
                                     HidrawBus,
                                     std::enable_shared_from_this<HidrawFacility::State> {
    std::shared_ptr<RunLoop> loop;
    Options options;
    UdevPtr udev{udev_new()};
    UdevMonitorPtr monitor;
    Cancellable monitorWatch;
    EvdevGrabs evdevGrabs;
    std::vector<std::shared_ptr<HidrawDevice>> present;
    // Hidraw nodes (syspaths) whose device was refused, until they are removed.
    std::set<std::string> refused;
    std::vector<HidrawManager*> managers;
    mutable std::string denialReason;

    ~State() override {
        monitorWatch.cancel();
        for (const auto& device : present) device->markGone();
    }

    // HidrawHost
    std::shared_ptr<RunLoop> runLoop() const override { return loop; }
    EvdevGrabs& grabs() override { return evdevGrabs; }
    int openReportStream(const std::string& devnode, int nodeFd) override {
        if (options.openReportStream) return options.openReportStream(devnode, nodeFd);
        return fcntl(nodeFd, F_DUPFD_CLOEXEC, 0);
    }
    std::vector<std::string> evdevNodesOf(const HidrawDevice& device) const override {
        std::vector<std::string> nodes;
        if (!udev) return nodes;
        for (const auto& path : udevDevicesOf(udev.get(), "input")) {
            if (!isSysfsDescendant(path, device.node().hidSyspath)) continue;
            UdevDevicePtr input(udev_device_new_from_syspath(udev.get(), path.c_str()));
            std::string devnode = udevText(input ? udev_device_get_devnode(input.get()) : nullptr);
            if (isEvdevNode(devnode)) nodes.push_back(devnode);
        }
        return nodes;
    }
    void deviceVanished(const std::shared_ptr<HidrawDevice>& device) override { drop(device); }

    // HidrawBus
    std::shared_ptr<RunLoop> busRunLoop() const override { return loop; }
    std::vector<std::shared_ptr<HidrawDevice>> presentDevices() const override { return present; }
    void addManager(HidrawManager* manager) override { managers.push_back(manager); }
    void removeManager(HidrawManager* manager) override { std::erase(managers, manager); }

    void start() {
        if (!udev) {
            reportFailure("HID: udev is not available; no HID device will be found");
            return;
        }
        startMonitor();
        for (const auto& path : udevDevicesOf(udev.get(), "hidraw")) {
            UdevDevicePtr device(udev_device_new_from_syspath(udev.get(), path.c_str()));
            if (device) add(device.get());
        }
    }

    void startMonitor() {
        monitor.reset(udev_monitor_new_from_netlink(udev.get(), "udev"));
        if (!monitor) {
            reportFailure("HID: no udev monitor; devices plugged in later go unseen");
            return;
        }
        for (const char* subsystem : {"hidraw", "input", "hid", "usb"}) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr);
        }
        udev_monitor_enable_receiving(monitor.get());
        std::weak_ptr<State> weak = weak_from_this();
        monitorWatch =
            loop->watchFd(udev_monitor_get_fd(monitor.get()), RunLoop::FdEvent::Readable, [weak] {
                if (auto state = weak.lock()) state->receive();
            });
    }

    std::shared_ptr<HidrawDevice> find(const std::string& syspath) const {
        for (const auto& device : present) {
            if (device->node().syspath == syspath) return device;
        }
        return nullptr;
    }

    std::shared_ptr<HidrawDevice> add(udev_device* hidraw) {
        auto node = describeHidrawNode(hidraw);
        if (!node || find(node->syspath)) return nullptr;
        auto descriptor = loadReportDescriptor(*node);
        if (!descriptor) {
            refuse(*node, "its report descriptor cannot be read: " + descriptor.error());
            return nullptr;
        }
        auto tree = hid::parseReportDescriptor(*descriptor);
        if (!tree) {
            refuse(*node, "its report descriptor does not parse: " + tree.error());
            return nullptr;
        }
        auto device = std::make_shared<HidrawDevice>(
            std::move(*node), std::make_shared<const hid::ElementTree>(std::move(*tree)),
            weak_from_this());
        present.push_back(device);
        return device;
    }

    // A device that is not used is told once per plug: enumeration and the monitor may both
    // announce the same node.
    void refuse(const HidrawNode& node, const std::string& why) {
        if (!refused.insert(node.syspath).second) return;
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", node.vendorID, node.productID);
        reportFailure("HID: " + node.devnode + " (" + ids + " \"" + node.name +
                      "\") is not used: " + why);
    }

    void drop(const std::shared_ptr<HidrawDevice>& device) {
        auto it = std::find(present.begin(), present.end(), device);
        if (it == present.end()) return;
        present.erase(it);
        device->markGone();
        auto listeners = managers;
        for (HidrawManager* manager : listeners) manager->deviceGone(device);
    }

    void receive() {
        UdevDevicePtr device(udev_monitor_receive_device(monitor.get()));
        if (!device) return;
        std::string action = udevText(udev_device_get_action(device.get()));
        std::string subsystem = udevText(udev_device_get_subsystem(device.get()));
        std::string syspath = udevText(udev_device_get_syspath(device.get()));
        if (subsystem == "hidraw") {
            if (action == "add") hidrawAdded(device.get());
            if (action == "remove") {
                refused.erase(syspath);
                if (auto gone = find(syspath)) drop(gone);
            }
        } else if (subsystem == "input") {
            std::string devnode = udevText(udev_device_get_devnode(device.get()));
            if (isEvdevNode(devnode)) evdevChanged(action, syspath, devnode);
        } else if (action == "bind") {
            for (const auto& known : present) {
                if (isSysfsDescendant(known->node().hidSyspath, syspath))
                    known->resendModeFeatures();
            }
        }
    }

    void hidrawAdded(udev_device* hidraw) {
        auto device = add(hidraw);
        if (!device) return;
        auto listeners = managers;
        for (HidrawManager* manager : listeners) manager->deviceAppeared(device);
        if (isTouchscreen(*device) && access() == HIDAccess::Denied) {
            reportFailure("HID: no access to the touchscreen: " + denialReason + "; " +
                          udevRuleAdvice());
        }
    }

    void evdevChanged(const std::string& action, const std::string& syspath,
                      const std::string& devnode) {
        if (action == "remove") {
            evdevGrabs.forget(devnode);
            for (const auto& device : present) device->evdevNodeVanished(devnode);
            return;
        }
        if (action != "add") return;
        for (const auto& device : present) {
            if (isSysfsDescendant(syspath, device->node().hidSyspath)) {
                device->evdevNodeAppeared(devnode);
            }
        }
    }

    HIDAccess access() const {
        bool anyTouchscreen = false;
        for (const auto& device : present) {
            if (!isTouchscreen(*device)) continue;
            anyTouchscreen = true;
            std::vector<std::string> nodes{device->node().devnode};
            for (const auto& evdev : evdevNodesOf(*device)) nodes.push_back(evdev);
            for (const auto& node : nodes) {
                std::string why = whyNotOpenable(node);
                if (!why.empty()) {
                    denialReason = why;
                    return HIDAccess::Denied;
                }
            }
        }
        denialReason.clear();
        return anyTouchscreen ? HIDAccess::Granted : HIDAccess::Unknown;
    }
};

HidrawFacility::HidrawFacility(std::shared_ptr<RunLoop> runLoop)
    : HidrawFacility(std::move(runLoop), Options{}) {}

HidrawFacility::HidrawFacility(std::shared_ptr<RunLoop> runLoop, Options options)
    : state_(std::make_shared<State>()) {
    state_->loop = std::move(runLoop);
    state_->options = std::move(options);
    state_->start();
}

HidrawFacility::~HidrawFacility() = default;

std::unique_ptr<HIDManager> HidrawFacility::createManager() {
    return std::make_unique<HidrawManager>(state_);
}

HIDAccess HidrawFacility::checkAccess() const {
    return state_->access();
}

bool HidrawFacility::requestAccess() {
    HIDAccess access = state_->access();
    // Standard error only: the caller logs the advice, which carries the same reason.
    if (access == HIDAccess::Denied) {
        std::fprintf(stderr, "HID: no access to the touchscreen: %s; %s\n",
                     state_->denialReason.c_str(), udevRuleAdvice().c_str());
    }
    return access == HIDAccess::Granted;
}

std::string HidrawFacility::accessAdvice() const {
    if (state_->denialReason.empty()) return udevRuleAdvice();
    return state_->denialReason + "; " + udevRuleAdvice();
}

std::string HidrawFacility::accessDenialReason() const {
    return state_->denialReason;
}

std::vector<std::shared_ptr<HidrawDevice>> HidrawFacility::devices() const {
    return state_->present;
}

EvdevGrabs& HidrawFacility::grabs() {
    return state_->evdevGrabs;
}

}  // namespace mivu::platform::linux
