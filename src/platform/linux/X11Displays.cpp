#include "platform/linux/X11Displays.h"

#include "platform/linux/FailureReport.h"

#include <xcb/randr.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <utility>

namespace mivu::platform::linux {
namespace {

// Versions 1.2 (outputs and CRTCs) and 1.3 (the current resources without a probe) are what we
// use; asking for 1.5 tells the server we know its newer events.
constexpr uint32_t kRandrMajor = 1;
constexpr uint32_t kRandrMinor = 5;
constexpr uint32_t kEdidLongs = 256;  // 1024 bytes: the base block and up to seven extensions

struct ModeSizes {
    std::map<xcb_randr_mode_t, Size> byMode;

    explicit ModeSizes(const xcb_randr_get_screen_resources_current_reply_t* resources) {
        auto* modes = xcb_randr_get_screen_resources_current_modes(resources);
        int count = xcb_randr_get_screen_resources_current_modes_length(resources);
        for (int i = 0; i < count; ++i) {
            byMode[modes[i].id] = {static_cast<double>(modes[i].width),
                                   static_cast<double>(modes[i].height)};
        }
    }
    std::optional<Size> size(xcb_randr_mode_t mode) const {
        auto found = byMode.find(mode);
        if (found == byMode.end()) return std::nullopt;
        return found->second;
    }
};

std::optional<std::vector<uint8_t>> readEdid(X11Connection& connection, xcb_randr_output_t output) {
    xcb_atom_t edidAtom = connection.atom("EDID");
    if (edidAtom == XCB_NONE) return std::nullopt;
    auto cookie = xcb_randr_get_output_property(connection.get(), output, edidAtom, XCB_ATOM_ANY, 0,
                                                kEdidLongs, 0, 0);
    auto reply =
        connection.take(xcb_randr_get_output_property_reply(connection.get(), cookie, nullptr));
    if (!reply || reply->format != 8 || reply->num_items == 0) return std::nullopt;
    auto* data = xcb_randr_get_output_property_data(reply.get());
    return std::vector<uint8_t>(data,
                                data + xcb_randr_get_output_property_data_length(reply.get()));
}

}  // namespace

X11DisplayFacility::X11DisplayFacility(std::shared_ptr<X11Connection> connection,
                                       std::shared_ptr<RunLoop> runLoop)
    : connection_(std::move(connection)),
      runLoop_(std::move(runLoop)),
      coalescer_(runLoop_, kSettleSeconds, [this] { deliverChange(); }) {
    xcb_connection_t* c = connection_->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) {
        reportFailure("X11: the server has no RandR extension; no displays are known");
        return;
    }
    auto version = connection_->take(xcb_randr_query_version_reply(
        c, xcb_randr_query_version(c, kRandrMajor, kRandrMinor), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 3)) {
        reportFailure("X11: RandR 1.3 or later is needed; no displays are known");
        return;
    }
    randrEventBase_ = extension->first_event;
}

X11DisplayFacility::~X11DisplayFacility() {
    for (auto& handler : eventHandlers_) handler.cancel();
}

std::vector<RandrOutput> X11DisplayFacility::readOutputs() const {
    if (!hasRandr()) return {};
    xcb_connection_t* c = connection_->get();
    xcb_window_t root = connection_->root();
    auto resources = connection_->take(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    auto primary = connection_->take(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    if (!resources) return {};
    ModeSizes modeSizes(resources.get());
    auto* outputIds = xcb_randr_get_screen_resources_current_outputs(resources.get());
    int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());

    std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
    for (int i = 0; i < outputCount; ++i) {
        infoCookies.push_back(
            xcb_randr_get_output_info(c, outputIds[i], resources->config_timestamp));
    }
    std::vector<RandrOutput> outputs;
    for (int i = 0; i < outputCount; ++i) {
        auto info = connection_->take(xcb_randr_get_output_info_reply(c, infoCookies[i], nullptr));
        // An output that drives a CRTC is active. Its connection state is not asked: the current
        // resources do not probe, so a newly connected output may still read as disconnected.
        if (!info || info->crtc == XCB_NONE) continue;
        auto crtc = connection_->take(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;

        RandrOutput output;
        output.id = outputIds[i];
        auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        output.name.assign(name,
                           static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
        output.primary = primary && primary->output == outputIds[i];
        output.frame = {{static_cast<double>(crtc->x), static_cast<double>(crtc->y)},
                        {static_cast<double>(crtc->width), static_cast<double>(crtc->height)}};
        output.rotation = crtc->rotation;
        output.physicalSize = {static_cast<double>(info->mm_width),
                               static_cast<double>(info->mm_height)};
        auto* modes = xcb_randr_get_output_info_modes(info.get());
        int modeCount = xcb_randr_get_output_info_modes_length(info.get());
        for (int m = 0; m < modeCount; ++m) {
            if (auto size = modeSizes.size(modes[m])) output.modes.push_back(*size);
        }
        // The preferred modes lead the output's list; the first of them is the panel's own.
        if (info->num_preferred > 0 && modeCount > 0)
            output.preferredMode = modeSizes.size(modes[0]);
        output.currentMode = modeSizes.size(crtc->mode);
        output.edid = readEdid(*connection_, output.id);
        outputs.push_back(std::move(output));
    }
    return outputs;
}

DisplayLayout X11DisplayFacility::layout() const {
    return makeLayout(readOutputs());
}

std::vector<DisplayID> X11DisplayFacility::onlineDisplays() const {
    std::vector<DisplayID> ids;
    for (const auto& display : layout().displays) ids.push_back(display.id);
    return ids;
}

std::optional<std::string> X11DisplayFacility::uuidText(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->uuid : std::nullopt;
}

double X11DisplayFacility::rotation(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->rotation : 0;
}

Size X11DisplayFacility::physicalSize(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->physicalSize : Size{};
}

std::vector<Size> X11DisplayFacility::modePixelSizes(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->modes : std::vector<Size>{};
}

std::optional<Size> X11DisplayFacility::currentModePixelSize(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->currentMode : std::nullopt;
}

std::optional<Size> X11DisplayFacility::nativeModePixelSize(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->nativeMode : std::nullopt;
}

std::optional<std::string> X11DisplayFacility::connectorName(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? std::optional(found->connectorName) : std::nullopt;
}

DisplayID X11DisplayFacility::mirrorsDisplay(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    return found ? found->mirrors : 0;
}

std::vector<WindowSystemScreen> X11DisplayFacility::screens() const {
    return layout().screens;
}

std::optional<DisplayProductName> X11DisplayFacility::displayProductName(DisplayID display) const {
    auto current = layout();
    auto* found = current.find(display);
    if (!found || !found->productName) return std::nullopt;
    return DisplayProductName(*found->productName);
}

std::string X11DisplayFacility::currentLocaleIdentifier() const {
    // "de_DE.UTF-8" names the locale "de_DE".
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    std::string name = locale ? locale : "";
    name = name.substr(0, name.find_first_of(".@"));
    return name.empty() || name == "C" || name == "POSIX" ? "en_US" : name;
}

Cancellable X11DisplayFacility::observeScreenParameters(std::function<void()> callback) {
    selectScreenChanges();
    auto active = std::make_shared<bool>(true);
    observers_.push_back({std::move(callback), active});
    return Cancellable(active);
}

void X11DisplayFacility::selectScreenChanges() {
    if (selected_ || !hasRandr()) return;
    selected_ = true;
    xcb_randr_select_input(
        connection_->get(), connection_->root(),
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
            XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    connection_->flush();
    for (uint8_t offset : {XCB_RANDR_SCREEN_CHANGE_NOTIFY, XCB_RANDR_NOTIFY}) {
        eventHandlers_.push_back(
            connection_->onEvent(static_cast<uint8_t>(randrEventBase_ + offset),
                                 [this](const xcb_generic_event_t&) { coalescer_.notice(); }));
    }
}

void X11DisplayFacility::deliverChange() {
    std::erase_if(observers_, [](const Observer& observer) { return !*observer.active; });
    auto observers = observers_;
    for (const auto& observer : observers) {
        if (*observer.active) observer.callback();
    }
}

}  // namespace mivu::platform::linux
