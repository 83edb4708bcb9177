#include "platform/linux/X11Platform.h"

#include <utility>

namespace mivu::platform::linux {

std::unique_ptr<X11Facilities> X11Facilities::open(
    std::shared_ptr<RunLoop> runLoop, const std::string& display, std::string* why,
    X11EventFacility::IntervalSource toolkitDoubleClickInterval) {
    auto connection = X11Connection::open(display, why);
    if (!connection) return nullptr;
    connection->attach(runLoop);
    auto facilities = std::make_unique<X11Facilities>();
    facilities->connection = connection;
    facilities->displays = std::make_shared<X11DisplayFacility>(connection, std::move(runLoop));
    facilities->events =
        std::make_shared<X11EventFacility>(connection, std::move(toolkitDoubleClickInterval));
    facilities->cursor = std::make_shared<X11CursorFacility>(connection);
    facilities->workspace = std::make_shared<X11WorkspaceFacility>(connection);
    facilities->accessibility = std::make_shared<X11AccessibilityFacility>();
    return facilities;
}

void X11Facilities::installInto(Services& services) const {
    services.displays = displays;
    services.events = events;
    services.cursor = cursor;
    services.workspace = workspace;
    services.accessibility = accessibility;
}

}  // namespace mivu::platform::linux
