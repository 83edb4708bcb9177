#include "Simulation.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace mivu::desktop {

namespace {
constexpr uint32_t kFirstLocation = 0x01100000;
constexpr uint32_t kLocationStep = 0x00100000;

// Interfaces of one physical device (the path before "/input") are one touchscreen.
std::string physicalDevice(const std::string& path) {
    auto input = path.find("/input");
    return input == std::string::npos ? path : path.substr(0, input);
}
}  // namespace

std::unique_ptr<Simulation> Simulation::load(const std::string& path,
                                             std::shared_ptr<platform::RunLoop> runLoop,
                                             std::string* why) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = path + ": " + file.errorString().toStdString();
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    auto recording = platform::hid::parseRecording(std::string_view(bytes.data(), bytes.size()));
    if (!recording) {
        *why = path + ": " + recording.error();
        return nullptr;
    }
    if (recording->devices.empty()) {
        *why = path + ": no device in the recording";
        return nullptr;
    }
    return std::unique_ptr<Simulation>(new Simulation(std::move(*recording), std::move(runLoop)));
}

Simulation::Simulation(platform::hid::Recording recording,
                       std::shared_ptr<platform::RunLoop> runLoop)
    : recording_(std::move(recording)),
      runLoop_(std::move(runLoop)),
      hid_(std::make_shared<platform::sim::SimHIDFacility>(runLoop_)) {}

double Simulation::play(double delay) {
    double first = std::numeric_limits<double>::infinity();
    double last = 0;
    for (const auto& device : recording_.devices) {
        for (const auto& report : device.reports) {
            first = std::min(first, report.time);
            last = std::max(last, report.time);
        }
    }
    if (!std::isfinite(first)) first = 0;
    double start = runLoop_->now() + delay - first;
    std::map<std::string, uint32_t> locations;
    uint32_t next = kFirstLocation;
    for (const auto& device : recording_.devices) {
        std::string physical = device.physicalPath.empty() ? "#" + std::to_string(device.index)
                                                           : physicalDevice(device.physicalPath);
        auto [entry, added] = locations.emplace(physical, next);
        if (added) next += kLocationStep;
        platform::sim::SimDeviceProperties properties;
        properties.locationID = entry->second;
        properties.vendorID = device.vendorID.value_or(0);
        properties.productID = device.productID.value_or(0);
        properties.product = device.name;
        auto plugged = hid_->plugNew(device.descriptor, properties);
        if (!plugged) {
            std::fprintf(stderr, "mivutouch: device %d (%s) of the recording: %s\n", device.index,
                         device.name.c_str(), plugged.error().c_str());
            continue;
        }
        (*plugged)->scheduleRecording(device, start);
    }
    return start + last;
}

}  // namespace mivu::desktop
