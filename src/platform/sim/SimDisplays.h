#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.h"

namespace mivu::platform::sim {

// One simulated display and, when it has one, its window-system screen.
struct SimDisplay {
    DisplayID id = 0;
    std::optional<std::string> uuid;
    double rotation = 0;
    Size physicalSize;  // millimetres
    std::vector<Size> modePixelSizes;
    std::optional<Size> currentModePixelSize;
    std::optional<Size> nativeModePixelSize;
    std::optional<std::string> connectorName;
    DisplayID mirrors = 0;
    // Window-system screen: frame in the window system's bottom-left convention.
    std::optional<Rect> screenFrame;
    std::optional<std::string> screenName;
    double backingScaleFactor = 1;
    std::optional<DisplayProductName> productName;  // from the display-information lookup
};

// Configurable displays. Screens are listed in display order, for displays that have one.
class SimDisplayFacility final : public DisplayFacility {
  public:
    explicit SimDisplayFacility(std::shared_ptr<RunLoop> runLoop);

    std::vector<DisplayID> onlineDisplays() const override;
    std::optional<std::string> uuidText(DisplayID display) const override;
    double rotation(DisplayID display) const override;
    Size physicalSize(DisplayID display) const override;
    std::vector<Size> modePixelSizes(DisplayID display) const override;
    std::optional<Size> currentModePixelSize(DisplayID display) const override;
    std::optional<Size> nativeModePixelSize(DisplayID display) const override;
    std::optional<std::string> connectorName(DisplayID display) const override;
    DisplayID mirrorsDisplay(DisplayID display) const override;
    std::vector<WindowSystemScreen> screens() const override;
    bool hasDisplayInformation() const override;
    std::optional<DisplayProductName> displayProductName(DisplayID display) const override;
    std::string currentLocaleIdentifier() const override;
    Cancellable observeScreenParameters(std::function<void()> callback) override;

    // Replaces the configuration; observers are told on the next run-loop turn.
    void setDisplays(std::vector<SimDisplay> displays);
    const std::vector<SimDisplay>& displays() const;
    void setHasDisplayInformation(bool has);
    void setLocaleIdentifier(std::string locale);

    // A display whose window-system screen sits at `topLeft` (absolute coordinates, points,
    // relative to a primary display of `primaryHeight` points) with the given size in points.
    static SimDisplay display(DisplayID id, Point topLeft, Size points, double primaryHeight);
    // A common 24-inch monitor as the primary display: id 1, 1920 x 1080 points, 527 x 296 mm.
    static SimDisplay typicalDisplay();

  private:
    const SimDisplay* find(DisplayID display) const;

    std::shared_ptr<RunLoop> runLoop_;
    std::vector<SimDisplay> displays_;
    bool hasDisplayInformation_ = true;
    std::string locale_ = "en_US";
    struct Observer {
        std::function<void()> callback;
        std::shared_ptr<bool> active;
    };
    std::vector<Observer> observers_;
};

}  // namespace mivu::platform::sim
