#include "EventPrinter.h"

#include <nlohmann/json.hpp>

namespace mivu::replay {

namespace {
bool isMouseEvent(uint32_t type) {
    return (type >= platform::kCGEventLeftMouseDown &&
            type <= platform::kCGEventRightMouseDragged) ||
           (type >= platform::kCGEventOtherMouseDown &&
            type <= platform::kCGEventOtherMouseDragged);
}

template <typename Value>
nlohmann::ordered_json fieldsObject(const std::map<uint32_t, Value>& fields) {
    auto object = nlohmann::ordered_json::object();
    for (const auto& [number, value] : fields) object[std::to_string(number)] = value;
    return object;
}
}  // namespace

std::string eventLine(double time, const platform::EventRecord& event) {
    nlohmann::ordered_json line;
    line["t"] = time;
    line["type"] = event.type;
    line["x"] = event.location.x;
    line["y"] = event.location.y;
    if (isMouseEvent(event.type) && event.mouseButton) line["button"] = *event.mouseButton;
    if (event.flags) line["flags"] = *event.flags;
    line["ints"] = fieldsObject(event.integerFields);
    line["doubles"] = fieldsObject(event.doubleFields);
    return line.dump();
}

EventPrinter::EventPrinter(std::shared_ptr<platform::EventFacility> inner,
                           std::shared_ptr<platform::RunLoop> runLoop, std::FILE* out)
    : inner_(std::move(inner)), runLoop_(std::move(runLoop)), out_(out) {}

void EventPrinter::post(const platform::EventRecord& event) {
    std::fflush(stdout);  // the system's own lines come first when they were printed first
    std::fputs((eventLine(runLoop_->now(), event) + "\n").c_str(), out_);
    std::fflush(out_);
    inner_->post(event);
}

}  // namespace mivu::replay
