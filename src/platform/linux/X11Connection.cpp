#include "platform/linux/X11Connection.h"

#include "platform/linux/FailureReport.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace mivu::platform::linux {

// The high bit of an event's response type marks events another client sent (SendEvent).
constexpr uint8_t kSentEventBit = 0x80;

std::vector<uint32_t> PropertyValue::items32() const {
    if (format != 32 || bytes.size() < 4) return {};
    std::vector<uint32_t> items(bytes.size() / 4);
    std::memcpy(items.data(), bytes.data(), items.size() * 4);
    return items;
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& display, std::string* why) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        if (why) *why = "cannot connect to the X server " + display;
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(connection, screenNumber));
}

X11Connection::X11Connection(xcb_connection_t* connection, int screenNumber)
    : connection_(connection), screenNumber_(screenNumber) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
}

X11Connection::~X11Connection() {
    fdWatch_.cancel();
    queuedLook_.cancel();
    // A round trip before closing: closing a socket with unread events in it resets the
    // connection, and the server drops what it had not read yet, such as the last releases.
    if (!xcb_connection_has_error(connection_)) {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_disconnect(connection_);
}

xcb_atom_t X11Connection::atom(const std::string& name) {
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str());
    auto reply = take(xcb_intern_atom_reply(connection_, cookie, nullptr));
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    atoms_[name] = atom;
    return atom;
}

std::optional<PropertyValue> X11Connection::property(xcb_window_t window, xcb_atom_t property,
                                                     uint32_t maxBytes) {
    auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   (maxBytes + 3) / 4);
    auto reply = take(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    PropertyValue value;
    value.type = reply->type;
    value.format = reply->format;
    auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
    value.bytes.assign(data, data + xcb_get_property_value_length(reply.get()));
    return value;
}

std::vector<uint32_t> X11Connection::property32(xcb_window_t window, const std::string& name) {
    auto value = property(window, atom(name));
    return value ? value->items32() : std::vector<uint32_t>{};
}

void X11Connection::sync() {
    take(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Connection::attach(std::shared_ptr<RunLoop> runLoop) {
    fdWatch_.cancel();
    runLoop_ = std::move(runLoop);
    fdWatch_ = runLoop_->watchFd(xcb_get_file_descriptor(connection_), RunLoop::FdEvent::Readable,
                                 [this] { dispatchPending(); });
}

void X11Connection::noteEventsMayBeQueued() {
    if (!runLoop_ || queuedLook_.isActive()) return;
    queuedLook_ = runLoop_->post([this] { dispatchPending(); });
}

Cancellable X11Connection::onEvent(uint8_t responseType, EventHandler handler) {
    auto active = std::make_shared<bool>(true);
    handlers_.push_back({responseType, std::move(handler), active});
    return Cancellable(active);
}

int X11Connection::dispatchPending() {
    if (xcb_connection_has_error(connection_)) {
        // The server went away: its fd stays readable for ever, so stop watching it.
        if (fdWatch_.isActive()) reportFailure("X11: connection to the X server lost");
        fdWatch_.cancel();
        return 0;
    }
    int count = 0;
    while (auto* raw = xcb_poll_for_event(connection_)) {
        ReplyPtr<xcb_generic_event_t> event(raw);
        ++count;
        uint8_t type = event->response_type & ~kSentEventBit;
        std::erase_if(handlers_, [](const Handler& each) { return !*each.active; });
        // A handler may add or cancel handlers; it runs from a copy of the list.
        auto handlers = handlers_;
        for (const auto& each : handlers) {
            if (each.responseType == type && *each.active) each.handler(*event);
        }
    }
    return count;
}

}  // namespace mivu::platform::linux
