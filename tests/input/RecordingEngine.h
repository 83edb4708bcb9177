#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mivu {
class PXMTouchInputManager;
}

namespace mivu::test {

// What the input module told the touch engine, one entry per entry-point call, in call order.
struct EngineCall {
    enum class Kind { Connect, Disconnect, Update, Frame };
    Kind kind = Kind::Frame;
    PXMTouchInputManager* manager = nullptr;
    uint32_t locationID = 0;
    // Update only.
    int64_t contactID = 0;
    bool onSurface = false;
    bool confidence = false;
    double x = 0;
    double y = 0;
    bool reportsConfidence = false;  // the contact's collection has a Confidence field
};

std::vector<EngineCall>& recordedEngineCalls();
// "connect 0x01100000", "disconnect …", "frame …", "update … id 3 on conf 0.5 0.25" (on/off,
// conf/noconf; coordinates with %g), for comparing whole sequences at a glance.
std::string describe(const EngineCall& call);
std::vector<std::string> describeRecordedCalls();

}  // namespace mivu::test
