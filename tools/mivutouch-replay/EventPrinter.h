#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Events.h"
#include "platform/RunLoop.h"

namespace mivu::replay {

// One JSON line for a posted event: "t" (seconds since the replay began), "type", "x", "y",
// "button" (mouse events), "flags" (when set), "ints" and "doubles" (field number -> value).
std::string eventLine(double time, const platform::EventRecord& event);

// Passes every event on to the facility it wraps and prints its line the moment it is posted, so
// that events and the system's printed lines keep their order.
class EventPrinter final : public platform::EventFacility {
  public:
    EventPrinter(std::shared_ptr<platform::EventFacility> inner,
                 std::shared_ptr<platform::RunLoop> runLoop, std::FILE* out);

    platform::EventRecord createEvent() const override { return inner_->createEvent(); }
    platform::Point currentLocation() const override { return inner_->currentLocation(); }
    void post(const platform::EventRecord& event) override;
    double doubleClickInterval() const override { return inner_->doubleClickInterval(); }

  private:
    std::shared_ptr<platform::EventFacility> inner_;
    std::shared_ptr<platform::RunLoop> runLoop_;
    std::FILE* out_;
};

}  // namespace mivu::replay
