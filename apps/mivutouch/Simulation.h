#pragma once

#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/hid/Recording.h"
#include "platform/sim/SimHID.h"

namespace mivu::desktop {

// A simulated touchscreen for the real desktop: the HID facility is the simulated one, playing a
// recording on the application's own run loop, while every other facility stays real.
class Simulation {
  public:
    // Reads the recording; null with the reason in `why` when it cannot be read or has no device.
    static std::unique_ptr<Simulation> load(const std::string& path,
                                            std::shared_ptr<platform::RunLoop> runLoop,
                                            std::string* why);

    std::shared_ptr<platform::sim::SimHIDFacility> hid() const { return hid_; }
    // Plugs the recording's touchscreens in now and plays their reports from `delay` seconds on.
    // Returns the run-loop time of the last report.
    double play(double delay);

  private:
    Simulation(platform::hid::Recording recording, std::shared_ptr<platform::RunLoop> runLoop);

    platform::hid::Recording recording_;
    std::shared_ptr<platform::RunLoop> runLoop_;
    std::shared_ptr<platform::sim::SimHIDFacility> hid_;
};

}  // namespace mivu::desktop
