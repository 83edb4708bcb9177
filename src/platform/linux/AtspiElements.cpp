#include "platform/linux/AtspiElements.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/AtspiRoles.h"

namespace mivu::platform::linux {
namespace {

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// A lookup looks at no more of an application's windows, and of a container's children when it
// looks for scroll bars, than this.
constexpr int kWindowLimit = 64;
constexpr int kChildLimit = 6;
// Asking an element for the element at a point again goes this deep at most: some toolkits
// answer with their direct child only.
constexpr int kDepthLimit = 40;

std::optional<bool> gConnected;

// One question about the element under a point and everything found through it: the
// application's root, where the way up ends, and whether the application failed a question.
struct Lookup {
    Ref<AtspiAccessible> applicationRoot;
    bool failed = false;

    // Whether `error` (freed here) reports a failed question; a failure ends the lookup.
    bool failedWith(GError* error) {
        if (!error) return false;
        g_error_free(error);
        failed = true;
        return true;
    }
};

std::optional<AtspiRole> readRole(AtspiAccessible* accessible, Lookup& lookup) {
    if (lookup.failed) return std::nullopt;
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (lookup.failedWith(error) || role == ATSPI_ROLE_INVALID) return std::nullopt;
    return role;
}

Ref<AtspiAccessible> childAt(AtspiAccessible* accessible, int index, Lookup& lookup) {
    if (lookup.failed) return nullptr;
    GError* error = nullptr;
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, index, &error));
    if (lookup.failedWith(error)) return nullptr;
    return child;
}

int childCount(AtspiAccessible* accessible, Lookup& lookup, int limit) {
    if (lookup.failed) return 0;
    GError* error = nullptr;
    int count = atspi_accessible_get_child_count(accessible, &error);
    if (lookup.failedWith(error)) return 0;
    return std::clamp(count, 0, limit);
}

// Whether one of the container's children is a scroll bar, directly or inside a filler of its
// own, which is how Qt holds the scroll bars of a scroll area.
bool holdsScrollBars(AtspiAccessible* container, Lookup& lookup, bool lookInsideFillers = true) {
    int count = childCount(container, lookup, kChildLimit);
    for (int index = 0; index < count; ++index) {
        auto child = childAt(container, index, lookup);
        if (!child) continue;
        auto role = readRole(child.get(), lookup);
        if (role == ATSPI_ROLE_SCROLL_BAR) return true;
        if (role == ATSPI_ROLE_FILLER && lookInsideFillers &&
            holdsScrollBars(child.get(), lookup, false)) {
            return true;
        }
    }
    return false;
}

bool isMultiLine(AtspiAccessible* accessible) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
}

std::optional<Rect> screenExtents(AtspiAccessible* accessible, Lookup& lookup) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component || lookup.failed) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* extents =
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    std::optional<Rect> rect;
    if (!lookup.failedWith(error) && extents && extents->width > 0 && extents->height > 0) {
        rect = Rect{{static_cast<double>(extents->x), static_cast<double>(extents->y)},
                    {static_cast<double>(extents->width), static_cast<double>(extents->height)}};
    }
    g_free(extents);
    return rect;
}

bool liesWithin(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() &&
           inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

class AtspiElement final : public AccessibilityElement {
  public:
    AtspiElement(Ref<AtspiAccessible> accessible, std::shared_ptr<Lookup> lookup)
        : accessible_(std::move(accessible)), lookup_(std::move(lookup)) {}

    // Qt shows a scroll area as a plain filler; the scroll bars it holds tell it apart.
    std::optional<std::string> role() const override {
        auto role = readRole(accessible_.get(), *lookup_);
        if (!role) return std::nullopt;
        if (*role == ATSPI_ROLE_FILLER && holdsScrollBars(accessible_.get(), *lookup_)) {
            return "AXScrollArea";
        }
        if (lookup_->failed) return std::nullopt;
        return axRoleName(*role, *role == ATSPI_ROLE_TEXT && isMultiLine(accessible_.get()));
    }

    // The application is the top: above it is the desktop, which no application owns.
    std::shared_ptr<AccessibilityElement> parent() const override {
        if (lookup_->failed || accessible_.get() == lookup_->applicationRoot.get()) return nullptr;
        GError* error = nullptr;
        Ref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible_.get(), &error));
        if (lookup_->failedWith(error) || !parent) return nullptr;
        return std::make_shared<AtspiElement>(std::move(parent), lookup_);
    }

    std::optional<Point> position() const override {
        if (lookup_->failed) return std::nullopt;
        Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
        if (!component) return std::nullopt;
        GError* error = nullptr;
        AtspiPoint* point =
            atspi_component_get_position(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
        std::optional<Point> result;
        if (!lookup_->failedWith(error) && point) {
            result = Point{static_cast<double>(point->x), static_cast<double>(point->y)};
        }
        g_free(point);
        return result;
    }

  private:
    Ref<AtspiAccessible> accessible_;
    std::shared_ptr<Lookup> lookup_;
};

// The deepest element at the point inside `window`, or the window itself.
Ref<AtspiAccessible> deepestAt(Ref<AtspiAccessible> window, int x, int y, Lookup& lookup) {
    Ref<AtspiAccessible> deepest = std::move(window);
    for (int depth = 0; depth < kDepthLimit && !lookup.failed; ++depth) {
        Ref<AtspiComponent> component(atspi_accessible_get_component_iface(deepest.get()));
        if (!component) break;
        GError* error = nullptr;
        Ref<AtspiAccessible> hit(atspi_component_get_accessible_at_point(
            component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, &error));
        if (lookup.failedWith(error) || !hit || hit.get() == deepest.get()) break;
        deepest = std::move(hit);
    }
    return deepest;
}

std::shared_ptr<AccessibilityElement> elementInApplication(std::shared_ptr<Lookup> lookup,
                                                           Point location,
                                                           const Rect& windowBounds) {
    AtspiAccessible* root = lookup->applicationRoot.get();
    int count = childCount(root, *lookup, kWindowLimit);
    Ref<AtspiAccessible> framed;  // the window whose frame holds the point
    for (int index = 0; index < count; ++index) {
        auto window = childAt(root, index, *lookup);
        if (!window) continue;
        auto extents = screenExtents(window.get(), *lookup);
        if (!extents) continue;
        if (extents->contains(location)) {
            auto deepest = deepestAt(std::move(window), static_cast<int>(std::floor(location.x)),
                                     static_cast<int>(std::floor(location.y)), *lookup);
            if (lookup->failed) return nullptr;
            return std::make_shared<AtspiElement>(std::move(deepest), lookup);
        }
        if (!framed && liesWithin(*extents, windowBounds)) framed = std::move(window);
    }
    if (lookup->failed || !framed) return nullptr;
    return std::make_shared<AtspiElement>(std::move(framed), lookup);
}

}  // namespace

namespace atspi {

bool connect(int timeoutMilliseconds) {
    if (!gConnected) {
        // No extra time for an application that has just started: one that is slow to start
        // stalls the pointer as much as a hung one.
        atspi_set_timeout(timeoutMilliseconds, 0);
        // A failed start leaves libatspi unusable (every later call would abort), so it is
        // never called again.
        gConnected = atspi_init() == 0;
    }
    return *gConnected;
}

std::shared_ptr<AccessibilityElement> elementAt(ProcessID process, Point location,
                                                const Rect& windowBounds) {
    if (!gConnected.value_or(false)) return nullptr;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    Lookup desktopLookup;
    int count = childCount(desktop.get(), desktopLookup, std::numeric_limits<int>::max());
    for (int index = 0; index < count; ++index) {
        Lookup registry;  // the registry and the bus answer for every application
        auto application = childAt(desktop.get(), index, registry);
        if (!application) continue;
        GError* error = nullptr;
        guint owner = atspi_accessible_get_process_id(application.get(), &error);
        if (registry.failedWith(error) || static_cast<ProcessID>(owner) != process) continue;
        auto lookup = std::make_shared<Lookup>();
        lookup->applicationRoot = std::move(application);
        if (auto element = elementInApplication(lookup, location, windowBounds)) return element;
    }
    return nullptr;
}

}  // namespace atspi

bool enableToolkitAccessibility(int timeoutMilliseconds) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the shared one would end the process when the bus goes away.
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!session) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        DBUS_INTERFACE_PROPERTIES, "Set");
    bool enabled = false;
    if (message) {
        const char* interface = "org.a11y.Status";
        const char* property = "IsEnabled";
        dbus_bool_t value = TRUE;
        DBusMessageIter arguments;
        DBusMessageIter variant;
        dbus_message_iter_init_append(message, &arguments);
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property);
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING,
                                         &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
        dbus_message_iter_close_container(&arguments, &variant);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, message,
                                                                       timeoutMilliseconds, &error);
        enabled = reply != nullptr;
        if (reply) dbus_message_unref(reply);
        dbus_message_unref(message);
    }
    dbus_error_free(&error);
    dbus_connection_close(session);
    dbus_connection_unref(session);
    return enabled;
}

}  // namespace mivu::platform::linux
