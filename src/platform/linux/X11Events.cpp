#include "platform/linux/X11Events.h"

#include "platform/linux/FailureReport.h"

#include <xcb/xtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/linux/XSettings.h"

namespace mivu::platform::linux {
namespace {

constexpr uint32_t kControlLKeysym = 0xFFE3;
constexpr uint16_t kButton1Mask = XCB_BUTTON_MASK_1;
constexpr uint8_t kReleasableButtons = 5;
constexpr double kMillisecondsPerSecond = 1000;

// The first keycode whose keysyms include `keysym`; 0 when none does.
uint8_t keycodeOf(X11Connection& connection, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    uint8_t first = setup->min_keycode;
    uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto reply = connection.take(xcb_get_keyboard_mapping_reply(
        connection.get(), xcb_get_keyboard_mapping(connection.get(), first, count), nullptr));
    if (!reply) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    int perKeycode = reply->keysyms_per_keycode;
    int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    for (int i = 0; i < total; ++i) {
        if (keysyms[i] == keysym) return static_cast<uint8_t>(first + i / perKeycode);
    }
    return 0;
}

}  // namespace

X11EventFacility::X11EventFacility(std::shared_ptr<X11Connection> connection,
                                   IntervalSource toolkitDoubleClickInterval)
    : connection_(std::move(connection)),
      toolkitDoubleClickInterval_(std::move(toolkitDoubleClickInterval)) {
    const auto* extension = xcb_get_extension_data(connection_->get(), &xcb_test_id);
    hasXTest_ = extension && extension->present;
    if (!hasXTest_) {
        reportFailure("X11: the server has no XTEST extension; pointer events cannot be posted");
        return;
    }
    controlKeycode_ = keycodeOf(*connection_, kControlLKeysym);
    releaseLeftovers();
}

X11EventFacility::~X11EventFacility() {
    releasePressed();
}

EventRecord X11EventFacility::createEvent() const {
    EventRecord event;
    event.location = currentLocation();
    return event;
}

Point X11EventFacility::currentLocation() const {
    xcb_connection_t* c = connection_->get();
    auto reply = connection_->take(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr));
    if (!reply) return {};
    return {static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

void X11EventFacility::post(const EventRecord& event) {
    if (!hasXTest_) return;
    for (const auto& action : translator_.translate(event)) perform(action);
    connection_->flush();
}

void X11EventFacility::perform(const XInputAction& action) {
    using Kind = XInputAction::Kind;
    switch (action.kind) {
        case Kind::Motion:
            fake(XCB_MOTION_NOTIFY, 0, action.x, action.y);
            break;
        case Kind::ButtonPress:
            fake(XCB_BUTTON_PRESS, action.button);
            pressedButtons_.insert(action.button);
            break;
        case Kind::ButtonRelease:
            fake(XCB_BUTTON_RELEASE, action.button);
            pressedButtons_.erase(action.button);
            break;
        case Kind::ControlPress:
            if (!controlKeycode_) break;
            fake(XCB_KEY_PRESS, controlKeycode_);
            controlPressed_ = true;
            break;
        case Kind::ControlRelease:
            if (!controlKeycode_) break;
            fake(XCB_KEY_RELEASE, controlKeycode_);
            controlPressed_ = false;
            break;
    }
}

void X11EventFacility::fake(uint8_t type, uint8_t detail, int x, int y) {
    xcb_test_fake_input(connection_->get(), type, detail, XCB_CURRENT_TIME, connection_->root(),
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
}

void X11EventFacility::releasePressed() {
    if (!hasXTest_) return;
    for (uint8_t button : pressedButtons_) fake(XCB_BUTTON_RELEASE, button);
    pressedButtons_.clear();
    if (controlPressed_) fake(XCB_KEY_RELEASE, controlKeycode_);
    controlPressed_ = false;
    connection_->flush();
}

// What is down at start was left by an earlier run that ended between press and release (or is
// held by the user at this moment, who loses nothing by a release).
void X11EventFacility::releaseLeftovers() {
    xcb_connection_t* c = connection_->get();
    auto keymap = connection_->take(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (keymap && controlKeycode_ &&
        (keymap->keys[controlKeycode_ / 8] & (1 << (controlKeycode_ % 8)))) {
        fake(XCB_KEY_RELEASE, controlKeycode_);
    }
    auto pointer = connection_->take(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr));
    for (uint8_t button = 1; pointer && button <= kReleasableButtons; ++button) {
        if (pointer->mask & (kButton1Mask << (button - 1))) fake(XCB_BUTTON_RELEASE, button);
    }
    connection_->flush();
}

double X11EventFacility::doubleClickInterval() const {
    if (auto desktop = desktopDoubleClickInterval()) return *desktop;
    if (toolkitDoubleClickInterval_) {
        if (auto toolkit = toolkitDoubleClickInterval_()) return *toolkit;
    }
    return kDefaultDoubleClickInterval;
}

std::optional<double> X11EventFacility::desktopDoubleClickInterval() const {
    xcb_connection_t* c = connection_->get();
    std::string selection = "_XSETTINGS_S" + std::to_string(connection_->screenNumber());
    auto owner = connection_->take(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, connection_->atom(selection)), nullptr));
    if (!owner || owner->owner == XCB_NONE) return std::nullopt;
    auto value = connection_->property(owner->owner, connection_->atom("_XSETTINGS_SETTINGS"));
    if (!value || value->format != 8) return std::nullopt;
    auto settings = parseXSettings(value->bytes);
    auto found = settings.find("Net/DoubleClickTime");
    if (found == settings.end()) return std::nullopt;
    auto* milliseconds = std::get_if<int32_t>(&found->second);
    if (!milliseconds || *milliseconds <= 0) return std::nullopt;
    return *milliseconds / kMillisecondsPerSecond;
}

}  // namespace mivu::platform::linux
