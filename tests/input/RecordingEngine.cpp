// Stands in for the touch engine: the input module reaches it only through these four functions.
#include "RecordingEngine.h"

#include <cstdio>

#include "input/TouchInputManagerEntryPoints.h"

namespace mivu {

namespace {
void record(test::EngineCall call) {
    test::recordedEngineCalls().push_back(call);
}
}  // namespace

void TouchInputManagerUpdateTouchPosition(PXMTouchInputManager* manager, uint32_t locationID,
                                          int64_t contactID, bool onSurface, bool confidence,
                                          double x, double y, bool reportsConfidence) {
    record({test::EngineCall::Kind::Update, manager, locationID, contactID, onSurface, confidence,
            x, y, reportsConfidence});
}

void TouchInputManagerDidProcessReport(PXMTouchInputManager* manager, uint32_t locationID) {
    record({test::EngineCall::Kind::Frame, manager, locationID});
}

void TouchInputManagerDidConnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    record({test::EngineCall::Kind::Connect, manager, locationID});
}

void TouchInputManagerDidDisconnectTouchscreen(PXMTouchInputManager* manager, uint32_t locationID) {
    record({test::EngineCall::Kind::Disconnect, manager, locationID});
}

namespace test {

std::vector<EngineCall>& recordedEngineCalls() {
    static std::vector<EngineCall> calls;
    return calls;
}

std::string describe(const EngineCall& call) {
    static const char* const kNames[] = {"connect", "disconnect", "update", "frame"};
    char text[160];
    int length = std::snprintf(text, sizeof text, "%s 0x%08x", kNames[static_cast<int>(call.kind)],
                               call.locationID);
    if (call.kind == EngineCall::Kind::Update) {
        std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                      " id %lld %s %s %g %g", static_cast<long long>(call.contactID),
                      call.onSurface ? "on" : "off", call.confidence ? "conf" : "noconf", call.x,
                      call.y);
    }
    return text;
}

std::vector<std::string> describeRecordedCalls() {
    std::vector<std::string> texts;
    for (const auto& call : recordedEngineCalls()) texts.push_back(describe(call));
    return texts;
}

}  // namespace test
}  // namespace mivu
