#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/Events.h"
#include "platform/linux/EventTranslation.h"
#include "platform/linux/X11Connection.h"

namespace mivu::platform::linux {

// Posts the core's events through XTest, as input of the XTest devices: the server delivers them
// as if they came from a mouse and keyboard. What the translator makes of each event is in
// EventTranslator.
//
// A button or Control key pressed through XTest stays down in the server when this process ends
// between press and release, so whatever is still pressed is released when the facility goes
// (the quit path, and SIGTERM and SIGINT, which end the run loop), and what an earlier run left
// pressed is released when it starts.
class X11EventFacility final : public EventFacility {
  public:
    // The interval when neither the desktop nor the toolkit gives one: Qt's default.
    static constexpr double kDefaultDoubleClickInterval = 0.4;
    using IntervalSource = std::function<std::optional<double>()>;

    // `toolkitDoubleClickInterval` answers when the desktop publishes no XSETTINGS interval
    // (the application passes Qt's style hint).
    explicit X11EventFacility(std::shared_ptr<X11Connection> connection,
                              IntervalSource toolkitDoubleClickInterval = {});
    ~X11EventFacility() override;

    EventRecord createEvent() const override;
    Point currentLocation() const override;
    void post(const EventRecord& event) override;
    // The desktop's "Net/DoubleClickTime" (XSETTINGS), else the toolkit's, else the default.
    double doubleClickInterval() const override;

    // Releases every button and the Control key pressed here and not yet released.
    void releasePressed();
    bool hasXTest() const { return hasXTest_; }

  private:
    void perform(const XInputAction& action);
    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0);
    void releaseLeftovers();
    std::optional<double> desktopDoubleClickInterval() const;

    std::shared_ptr<X11Connection> connection_;
    IntervalSource toolkitDoubleClickInterval_;
    bool hasXTest_ = false;
    uint8_t controlKeycode_ = 0;  // 0 when the keyboard has no Control key
    EventTranslator translator_;
    std::set<uint8_t> pressedButtons_;
    bool controlPressed_ = false;
};

}  // namespace mivu::platform::linux
