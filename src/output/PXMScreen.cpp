#include "output/PXMScreen.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/Services.h"

namespace mivu {

using platform::DisplayFacility;
using platform::DisplayID;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::WindowSystemScreen;

namespace {

DisplayFacility& displays() {
    return *platform::services().displays;
}

bool isUsableLength(double millimetres) {
    return std::isfinite(millimetres) && millimetres > 0;
}

// On the real system the display-information function is found by a symbol search, which is
// done once per process. The answer is kept per installed facility, so that a facility installed
// later (as tests do) is asked for its own.
bool hasDisplayInformation() {
    static std::weak_ptr<DisplayFacility> askedFacility;
    static bool answer = false;
    const std::shared_ptr<DisplayFacility>& current = platform::services().displays;
    bool asked = !askedFacility.owner_before(current) && !current.owner_before(askedFacility);
    if (!asked) {
        askedFacility = current;
        answer = current->hasDisplayInformation();
    }
    return answer;
}

std::optional<std::string> localizedEntry(const std::map<std::string, std::string>& names) {
    for (const auto& locale : {displays().currentLocaleIdentifier(), std::string("en_US")}) {
        if (auto found = names.find(locale); found != names.end()) return found->second;
    }
    if (names.empty()) return std::nullopt;
    return names.begin()->second;
}

std::string formatted(const char* format, auto... values) {
    int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

}  // namespace

PXMScreen::PXMScreen(DisplayID displayID, Rect frameOfFirstScreen) : id(displayID) {
    auto& facility = displays();
    uuid = facility.uuidText(displayID);
    rotation = facility.rotation(displayID);
    nativePhysicalSize = facility.physicalSize(displayID);
    nativeResolution = nativePixelSizeForDisplayID(displayID);
    connectorName = facility.connectorName(displayID);

    auto screen = systemScreen();
    if (screen && screen->localizedName) {
        name = *screen->localizedName;
    } else if (auto edidName = edidNameForDisplayID(displayID)) {
        name = *edidName;
    } else {
        name = formatted("Display %u", displayID);
    }
    auto screens = facility.screens();
    isPrimary = !screens.empty() && screens.front().displayNumber == displayID;
    if (screen) {
        const Rect& own = screen->frame;
        frame = {{own.origin.x, own.maxY() - frameOfFirstScreen.size.height}, own.size};
        logicalResolution = {own.size.width * screen->backingScaleFactor,
                             own.size.height * screen->backingScaleFactor};
    }
}

Size PXMScreen::largestModePixelSizeForDisplayID(DisplayID displayID) {
    Size largest;
    for (const Size& mode : displays().modePixelSizes(displayID)) {
        if (mode.width * mode.height > largest.width * largest.height) largest = mode;
    }
    if (largest == Size{}) {
        if (auto current = displays().currentModePixelSize(displayID)) return *current;
    }
    return largest;
}

// Systems whose mode lists hold modes above the panel's own (X11 offers every mode the driver
// accepts) name the panel's timing; taking the largest mode there would put bars of glass that
// maps to no content on a display that shows its native mode.
Size PXMScreen::nativePixelSizeForDisplayID(DisplayID displayID) {
    if (auto native = displays().nativeModePixelSize(displayID)) return *native;
    return largestModePixelSizeForDisplayID(displayID);
}

std::optional<std::string> PXMScreen::edidNameForDisplayID(DisplayID displayID) {
    if (!hasDisplayInformation()) return std::nullopt;
    auto productName = displays().displayProductName(displayID);
    if (!productName) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*productName)) return *text;
    return localizedEntry(std::get<std::map<std::string, std::string>>(*productName));
}

std::optional<WindowSystemScreen> PXMScreen::systemScreenForDisplayID(DisplayID displayID) {
    for (const auto& screen : displays().screens()) {
        if (screen.displayNumber == displayID) return screen;
    }
    return std::nullopt;
}

std::optional<WindowSystemScreen> PXMScreen::systemScreen() const {
    if (auto own = systemScreenForDisplayID(displayID())) return own;
    if (DisplayID mirrored = displays().mirrorsDisplay(displayID())) {
        return systemScreenForDisplayID(mirrored);
    }
    return std::nullopt;
}

double PXMScreen::pixelsPerMM() const {
    if (!isUsableLength(nativePhysicalSize.width)) return kNominalPointsPerMM;
    return frame.size.width / nativePhysicalSize.width;
}

Size PXMScreen::effectivePhysicalSize() const {
    if (isUsableLength(nativePhysicalSize.width) && isUsableLength(nativePhysicalSize.height)) {
        return nativePhysicalSize;
    }
    if (!(frame.size.width > 0) || !(frame.size.height > 0)) return {};
    return {frame.size.width / kNominalPointsPerMM, frame.size.height / kNominalPointsPerMM};
}

Point PXMScreen::convertPointRelativeToAbsolute(Point relative) const {
    return {frame.origin.x + relative.x * frame.size.width,
            -frame.origin.y + relative.y * frame.size.height};
}

Point PXMScreen::clampRelativePoint(Point relative, double inset) const {
    if (!(inset > 0) || !(frame.size.width > 0) || !(frame.size.height > 0)) return relative;
    auto clampAxis = [inset](double value, double extent) {
        double margin = std::min(inset / extent, 0.5);
        return std::clamp(value, margin, 1 - margin);
    };
    return {clampAxis(relative.x, frame.size.width), clampAxis(relative.y, frame.size.height)};
}

std::optional<Point> PXMScreen::contentShareOfGlass() const {
    // A zero side would make an aspect infinite or undefined rather than merely not positive.
    if (!(frame.size.height > 0) || !(nativeResolution.height > 0)) return std::nullopt;
    double contentAspect = frame.size.width / frame.size.height;
    double glassAspect = nativeResolution.width / nativeResolution.height;
    if (!(contentAspect > 0) || !(glassAspect > 0)) return std::nullopt;
    return contentAspect >= glassAspect ? Point{1, glassAspect / contentAspect}
                                        : Point{contentAspect / glassAspect, 1};
}

Point PXMScreen::convertGlassPointToContentPoint(Point glass) const {
    if (!glassShare_ || glassShare_->frameSize != frame.size ||
        glassShare_->nativeResolution != nativeResolution) {
        glassShare_ = GlassShare{frame.size, nativeResolution, contentShareOfGlass()};
    }
    if (!glassShare_->share) return glass;
    Point share = *glassShare_->share;
    // A full share maps the axis onto itself: (g - 0) / 1 is g, without the division.
    auto mapAxis = [](double g, double s) {
        return std::clamp(s == 1 ? g : (g - (1 - s) / 2) / s, 0.0, 1.0);
    };
    return {mapAxis(glass.x, share.x), mapAxis(glass.y, share.y)};
}

std::string PXMScreen::debugDescription() const {
    DisplayID mirrored = platform::isInstalled() && platform::services().displays
                             ? displays().mirrorsDisplay(displayID())
                             : 0;
    std::string mirror = mirrored ? formatted("mirrors #%u", mirrored) : "not mirrored";
    return formatted("<PXMScreen #%" PRIu64 " ", id) + "\"" + name + "\"\n" +
           "   uuid:     " + uuid.value_or("(null)") + "\n" +
           formatted("   native:   %.0f\u00d7%.0f px, %.0f\u00d7%.0f mm, rotation %.0f\u00b0\n",
                     nativeResolution.width, nativeResolution.height, nativePhysicalSize.width,
                     nativePhysicalSize.height, rotation) +
           formatted("   logical:  %.0f\u00d7%.0f px, %.2f px/mm\n", logicalResolution.width,
                     logicalResolution.height, pixelsPerMM()) +
           "   frame:    " + platform::toString(frame) + "\n" + "   mirror:   " + mirror + ">";
}

std::vector<std::shared_ptr<PXMScreen>> PXMScreen::allScreens() {
    auto identifiers = displays().onlineDisplays();
    auto screens = displays().screens();
    Rect frameOfFirstScreen = screens.empty() ? Rect{} : screens.front().frame;
    std::vector<std::shared_ptr<PXMScreen>> result;
    result.reserve(identifiers.size());
    for (DisplayID identifier : identifiers) {
        result.push_back(std::make_shared<PXMScreen>(identifier, frameOfFirstScreen));
    }
    return result;
}

}  // namespace mivu
