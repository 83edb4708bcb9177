#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/linux/ChangeCoalescer.h"
#include "platform/linux/RandrLayout.h"
#include "platform/linux/X11Connection.h"

namespace mivu::platform::linux {

// The displays of an X11 screen from XRandR: every connected output that drives a CRTC is a
// display, identified by its output XID, with its CRTC frame in root coordinates (global points
// are root pixels). Screen changes (RRScreenChangeNotify and the output, CRTC and property
// notices of one change) reach the observers once, on the run loop.
class X11DisplayFacility final : public DisplayFacility {
  public:
    // Seconds the notices of one change are gathered before the observers hear of it.
    static constexpr double kSettleSeconds = 0.1;

    X11DisplayFacility(std::shared_ptr<X11Connection> connection, std::shared_ptr<RunLoop> runLoop);
    ~X11DisplayFacility() override;

    std::vector<DisplayID> onlineDisplays() const override;
    std::optional<std::string> uuidText(DisplayID display) const override;
    double rotation(DisplayID display) const override;
    Size physicalSize(DisplayID display) const override;
    std::vector<Size> modePixelSizes(DisplayID display) const override;
    std::optional<Size> currentModePixelSize(DisplayID display) const override;
    // RandR's preferred mode, else the EDID's first detailed timing, else the mode in use: a
    // display that names no timing of its own is taken to show its mode without bars.
    std::optional<Size> nativeModePixelSize(DisplayID display) const override;
    // The output's name.
    std::optional<std::string> connectorName(DisplayID display) const override;
    DisplayID mirrorsDisplay(DisplayID display) const override;
    std::vector<WindowSystemScreen> screens() const override;
    // The EDID's product name stands in for the display-information lookup.
    bool hasDisplayInformation() const override { return true; }
    std::optional<DisplayProductName> displayProductName(DisplayID display) const override;
    std::string currentLocaleIdentifier() const override;
    Cancellable observeScreenParameters(std::function<void()> callback) override;

    // The active outputs as the server describes them now.
    std::vector<RandrOutput> readOutputs() const;
    bool hasRandr() const { return randrEventBase_ >= 0; }

  private:
    DisplayLayout layout() const;
    void selectScreenChanges();
    void deliverChange();

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<RunLoop> runLoop_;
    int randrEventBase_ = -1;
    bool selected_ = false;
    ChangeCoalescer coalescer_;
    std::vector<Cancellable> eventHandlers_;
    struct Observer {
        std::function<void()> callback;
        std::shared_ptr<bool> active;
    };
    std::vector<Observer> observers_;
};

}  // namespace mivu::platform::linux
