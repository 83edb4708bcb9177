#pragma once

#include <memory>
#include <vector>

#include "platform/Events.h"
#include "platform/RunLoop.h"

namespace mivu::platform::sim {

struct PostedEvent {
    double time = 0;  // run-loop time of posting
    EventRecord event;
    bool operator==(const PostedEvent&) const = default;
};

// Records posted events in order. Mouse events move the simulated pointer to their location, as
// posting them at the HID level does.
class SimEventFacility final : public EventFacility {
  public:
    explicit SimEventFacility(std::shared_ptr<RunLoop> runLoop);

    EventRecord createEvent() const override;
    Point currentLocation() const override;
    void post(const EventRecord& event) override;
    double doubleClickInterval() const override;

    const std::vector<PostedEvent>& posted() const;
    void clearPosted();
    void setCurrentLocation(Point location);
    void setDoubleClickInterval(double seconds);

  private:
    std::shared_ptr<RunLoop> runLoop_;
    std::vector<PostedEvent> posted_;
    Point location_;
    double doubleClickInterval_ = 0.5;
};

}  // namespace mivu::platform::sim
