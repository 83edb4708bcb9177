#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mivu::test {

// Another X client beside the backend's own: it makes the windows the tests click, list and look
// at, and reads the events they receive.
class X11TestClient {
  public:
    struct Event {
        uint8_t type = 0;    // response type without the sent-event bit
        uint8_t detail = 0;  // button or keycode
        int16_t x = 0;       // event position in the window
        int16_t y = 0;
        uint16_t state = 0;  // modifier and button mask before the event
        uint32_t time = 0;   // server time, milliseconds
        xcb_window_t window = 0;
    };

    explicit X11TestClient(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~X11TestClient() { xcb_disconnect(connection_); }
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool ok() const { return !xcb_connection_has_error(connection_); }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    // A window that listens to pointer buttons and keys. Override-redirect windows sit exactly
    // where asked, with no window manager in between; managed ones are the window manager's.
    xcb_window_t createWindow(int x, int y, int width, int height, bool overrideRedirect = true) {
        xcb_window_t window = xcb_generate_id(connection_);
        uint32_t values[] = {overrideRedirect ? 1u : 0u,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                          static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        return window;
    }
    void setProperty(xcb_window_t window, const std::string& name, xcb_atom_t type, uint8_t format,
                     const void* data, uint32_t count) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format,
                            count, data);
    }
    void setCardinals(xcb_window_t window, const std::string& name, const std::string& type,
                      const std::vector<uint32_t>& values) {
        setProperty(window, name, atom(type), 32, values.data(),
                    static_cast<uint32_t>(values.size()));
    }
    // Maps the window and waits until the server has mapped it.
    bool map(xcb_window_t window) {
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return waitFor([&](const Event& event) {
            return event.type == XCB_MAP_NOTIFY && event.window == window;
        });
    }
    void sync() {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    // Reads events until one answers `wanted` or the deadline passes; every event read is kept.
    bool waitFor(const std::function<bool(const Event&)>& wanted, double deadlineSeconds = 5) {
        auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(deadlineSeconds));
        for (size_t seen = 0;;) {
            for (; seen < events_.size(); ++seen) {
                if (wanted(events_[seen])) return true;
            }
            xcb_flush(connection_);
            if (readEvents()) continue;
            auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&ready, 1,
                 static_cast<int>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
        }
    }
    // Everything the server sent before now has been read.
    const std::vector<Event>& events() {
        sync();
        readEvents();
        return events_;
    }
    std::vector<Event> eventsOfType(uint8_t type) {
        std::vector<Event> result;
        for (const auto& event : events()) {
            if (event.type == type) result.push_back(event);
        }
        return result;
    }
    void clearEvents() {
        events();
        events_.clear();
    }

  private:
    bool readEvents() {
        bool any = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            any = true;
            events_.push_back(describe(raw));
            free(raw);
        }
        return any;
    }
    static Event describe(const xcb_generic_event_t* raw) {
        Event event;
        event.type = raw->response_type & 0x7F;
        switch (event.type) {
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                // Button and key events share one layout.
                auto* input = reinterpret_cast<const xcb_button_press_event_t*>(raw);
                event.detail = input->detail;
                event.x = input->event_x;
                event.y = input->event_y;
                event.state = input->state;
                event.time = input->time;
                event.window = input->event;
                break;
            }
            case XCB_MAP_NOTIFY:
                event.window = reinterpret_cast<const xcb_map_notify_event_t*>(raw)->window;
                break;
            default:
                break;
        }
        return event;
    }

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
    std::vector<Event> events_;
};

}  // namespace mivu::test
