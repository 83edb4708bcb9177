#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace mivu::platform::linux {

// Frees an xcb reply.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// One property value as the server holds it.
struct PropertyValue {
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 0;  // 8, 16 or 32 bits per item
    std::vector<uint8_t> bytes;

    // The items of a 32-bit property (CARDINAL, WINDOW, ATOM); empty for other formats.
    std::vector<uint32_t> items32() const;
};

// The backend's own connection to the X server, with the atoms it uses and the events it
// receives. Every request and event of the X11 facilities goes through one such connection.
//
// It is a connection of its own, not the toolkit's: X delivers events per client, and event
// masks and RandR selections are per client and window, so selecting on the toolkit's connection
// would replace the toolkit's own selections, and the toolkit reads every event of its
// connection itself.
class X11Connection {
  public:
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    // Connects to `display` (the environment's DISPLAY when empty); null with the reason in
    // `why` when the server cannot be reached.
    static std::shared_ptr<X11Connection> open(const std::string& display,
                                               std::string* why = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t& screen() const { return *screen_; }
    int screenNumber() const { return screenNumber_; }

    // The atom of `name`, interned on first use.
    xcb_atom_t atom(const std::string& name);
    // A window property (up to `maxBytes`); absent when the window has none or is gone.
    std::optional<PropertyValue> property(xcb_window_t window, xcb_atom_t property,
                                          uint32_t maxBytes = 1 << 16);
    // The items of a 32-bit property; empty when it is missing or of another format.
    std::vector<uint32_t> property32(xcb_window_t window, const std::string& name);

    // Waits for a reply and takes ownership of it. Replies can carry events in with them that
    // the fd watch will not see, so this schedules a look at the event queue.
    template <class Reply>
    ReplyPtr<Reply> take(Reply* reply) {
        noteEventsMayBeQueued();
        return ReplyPtr<Reply>(reply);
    }
    // One round trip: every event the server sent before it has arrived afterwards.
    void sync();
    void flush() { xcb_flush(connection_); }

    // Reads events on `runLoop` from now on.
    void attach(std::shared_ptr<RunLoop> runLoop);
    // Calls `handler` with every event of `responseType` (without the sent-event bit).
    Cancellable onEvent(uint8_t responseType, EventHandler handler);
    // Dispatches every event that has arrived; returns how many.
    int dispatchPending();

  private:
    X11Connection(xcb_connection_t* connection, int screenNumber);
    void noteEventsMayBeQueued();

    struct Handler {
        uint8_t responseType;
        EventHandler handler;
        std::shared_ptr<bool> active;
    };

    xcb_connection_t* connection_;
    int screenNumber_;
    const xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
    std::vector<Handler> handlers_;
    std::shared_ptr<RunLoop> runLoop_;
    Cancellable fdWatch_;
    Cancellable queuedLook_;
};

}  // namespace mivu::platform::linux
