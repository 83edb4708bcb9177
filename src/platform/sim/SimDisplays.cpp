#include "platform/sim/SimDisplays.h"

#include <algorithm>
#include <utility>

namespace mivu::platform::sim {

SimDisplayFacility::SimDisplayFacility(std::shared_ptr<RunLoop> runLoop)
    : runLoop_(std::move(runLoop)) {}

const SimDisplay* SimDisplayFacility::find(DisplayID display) const {
    auto found = std::find_if(displays_.begin(), displays_.end(),
                              [display](const SimDisplay& each) { return each.id == display; });
    return found == displays_.end() ? nullptr : &*found;
}

std::vector<DisplayID> SimDisplayFacility::onlineDisplays() const {
    std::vector<DisplayID> ids;
    ids.reserve(displays_.size());
    for (const SimDisplay& display : displays_) ids.push_back(display.id);
    return ids;
}

std::optional<std::string> SimDisplayFacility::uuidText(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->uuid : std::nullopt;
}

double SimDisplayFacility::rotation(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->rotation : 0;
}

Size SimDisplayFacility::physicalSize(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->physicalSize : Size{};
}

std::vector<Size> SimDisplayFacility::modePixelSizes(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->modePixelSizes : std::vector<Size>{};
}

std::optional<Size> SimDisplayFacility::currentModePixelSize(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->currentModePixelSize : std::nullopt;
}

std::optional<Size> SimDisplayFacility::nativeModePixelSize(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->nativeModePixelSize : std::nullopt;
}

std::optional<std::string> SimDisplayFacility::connectorName(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->connectorName : std::nullopt;
}

DisplayID SimDisplayFacility::mirrorsDisplay(DisplayID display) const {
    const SimDisplay* found = find(display);
    return found ? found->mirrors : 0;
}

std::vector<WindowSystemScreen> SimDisplayFacility::screens() const {
    std::vector<WindowSystemScreen> screens;
    for (const SimDisplay& display : displays_) {
        if (!display.screenFrame) continue;
        screens.push_back(
            {display.id, *display.screenFrame, display.screenName, display.backingScaleFactor});
    }
    return screens;
}

bool SimDisplayFacility::hasDisplayInformation() const {
    return hasDisplayInformation_;
}

std::optional<DisplayProductName> SimDisplayFacility::displayProductName(DisplayID display) const {
    if (!hasDisplayInformation_) return std::nullopt;
    const SimDisplay* found = find(display);
    return found ? found->productName : std::nullopt;
}

std::string SimDisplayFacility::currentLocaleIdentifier() const {
    return locale_;
}

Cancellable SimDisplayFacility::observeScreenParameters(std::function<void()> callback) {
    auto active = std::make_shared<bool>(true);
    observers_.push_back({std::move(callback), active});
    return Cancellable(active);
}

void SimDisplayFacility::setDisplays(std::vector<SimDisplay> displays) {
    displays_ = std::move(displays);
    std::erase_if(observers_, [](const Observer& observer) { return !*observer.active; });
    // Each delivery checks its flag when it runs, so cancelling before the next turn still
    // silences it; it holds no pointer to the facility, which may be gone by then.
    for (const Observer& observer : observers_) {
        runLoop_->post([callback = observer.callback, active = observer.active] {
            if (*active) callback();
        });
    }
}

const std::vector<SimDisplay>& SimDisplayFacility::displays() const {
    return displays_;
}

void SimDisplayFacility::setHasDisplayInformation(bool has) {
    hasDisplayInformation_ = has;
}

void SimDisplayFacility::setLocaleIdentifier(std::string locale) {
    locale_ = std::move(locale);
}

SimDisplay SimDisplayFacility::display(DisplayID id, Point topLeft, Size points,
                                       double primaryHeight) {
    SimDisplay display;
    display.id = id;
    display.modePixelSizes = {points};
    display.currentModePixelSize = points;
    // The window system counts y upwards from the primary display's bottom edge, so the top-left
    // corner's distance below the primary's top turns into the bottom edge's height above its
    // bottom.
    const double bottom = primaryHeight - (topLeft.y + points.height);
    display.screenFrame = Rect{{topLeft.x, bottom}, points};
    return display;
}

SimDisplay SimDisplayFacility::typicalDisplay() {
    auto typical = display(1, {0, 0}, {1920, 1080}, 1080);
    typical.physicalSize = {527, 296};
    return typical;
}

}  // namespace mivu::platform::sim
