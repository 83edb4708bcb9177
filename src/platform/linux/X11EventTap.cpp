#include "platform/linux/X11EventTap.h"

#include "platform/linux/FailureReport.h"

#include <xcb/xinput.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/RawPointerEvents.h"
#include "platform/linux/RegistryObjects.h"

namespace mivu::platform::linux {
namespace {

// XInput 2.1 delivers raw events also while another client grabs the pointer (as every client
// does between a press and its release); 2.0 does not.
constexpr uint32_t kXInputMajor = 2;
constexpr uint32_t kXInputMinor = 2;
constexpr double kFixed1616 = 65536.0;
constexpr uint32_t kMaxPropertyItems = 1024;
// Valuators 0 and 1 are X and Y; a raw motion of the others only (a smooth-scroll wheel) moves
// no pointer.
constexpr uint32_t kPointerAxes = 0x3;

constexpr uint32_t kRawPointerEvents = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                       XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                       XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
// Devices that come, go or are reattached, and changed device properties: what the tap knows
// of a device is looked up again.
constexpr uint32_t kDeviceChanges =
    XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_PROPERTY;

constexpr char kDeviceNodeProperty[] = "Device Node";
constexpr char kXTestDeviceProperty[] = "XTEST Device";

struct Selection {
    xcb_input_event_mask_t head;
    uint32_t bits;
};

class X11EventTap final : public EventTap {
  public:
    struct Setup {
        std::shared_ptr<X11Connection> connection;
        uint8_t xinputOpcode = 0;
        DeviceNodeSender senderOf;
        std::shared_ptr<uint64_t> liveTap;
        uint64_t number = 0;
        uint64_t mask = 0;
        int64_t ownEventUserData = 0;
        EventTapCallback callback;
    };
    explicit X11EventTap(Setup setup) : s_(std::move(setup)) {}
    ~X11EventTap() override;

    void enable() override;
    void disable() override;
    void setLocationNeeded(bool needed) override { locationNeeded_ = needed; }

  private:
    struct Source {
        uint64_t sender = kSenderWithoutRegistryEntry;
        bool own = false;
    };

    bool isLive() const { return *s_.liveTap == s_.number; }
    void select(bool on);
    void receive(const xcb_generic_event_t& event);
    void receiveRaw(const xcb_input_raw_button_press_event_t& raw, RawPointerEvent::Kind kind);
    void devicesChanged(const xcb_input_hierarchy_event_t& event);
    void propertyChanged(const xcb_input_property_event_t& event);
    Point locationOf(xcb_input_device_id_t master);
    const Source& source(uint16_t device);
    uint16_t ownXTestDevice();
    uint16_t findOwnXTestDevice();
    std::optional<std::vector<uint8_t>> property(uint16_t device, const char* name);

    Setup s_;
    Cancellable handler_;
    RawPointerEventTranslator translator_;
    std::map<uint16_t, Source> sources_;
    std::optional<uint16_t> ownXTest_;  // 0: the master has none
    bool selected_ = false;
    bool locationNeeded_ = true;
};

X11EventTap::~X11EventTap() {
    handler_.cancel();
    if (!isLive()) return;
    if (selected_) select(false);
    *s_.liveTap = 0;
}

void X11EventTap::enable() {
    if (!isLive() || selected_) return;
    if (!handler_.isActive()) {
        handler_ = s_.connection->onEvent(
            XCB_GE_GENERIC, [this](const xcb_generic_event_t& event) { receive(event); });
    }
    select(true);
}

// While nothing is selected the server sends nothing, so the process sleeps however busy the
// pointers are. What the tap knew of the devices may change unseen meanwhile: it is looked up
// again, and the buttons held are learnt afresh (a button already down when the tap listens
// again moves as a plain mouse until it is released).
void X11EventTap::disable() {
    if (!isLive() || !selected_) return;
    select(false);
    translator_ = RawPointerEventTranslator();
    sources_.clear();
    ownXTest_.reset();
}

void X11EventTap::select(bool on) {
    selected_ = on;
    xcb_connection_t* c = s_.connection->get();
    if (on) {
        Selection masks[] = {{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, kRawPointerEvents},
                             {{XCB_INPUT_DEVICE_ALL, 1}, kDeviceChanges}};
        xcb_input_xi_select_events(c, s_.connection->root(), 2, &masks[0].head);
    } else {
        xcb_input_event_mask_t none[] = {{XCB_INPUT_DEVICE_ALL_MASTER, 0},
                                         {XCB_INPUT_DEVICE_ALL, 0}};
        xcb_input_xi_select_events(c, s_.connection->root(), 2, none);
    }
    s_.connection->flush();
}

void X11EventTap::receive(const xcb_generic_event_t& event) {
    if (!isLive() || !selected_) return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != s_.xinputOpcode) return;
    using Kind = RawPointerEvent::Kind;
    const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
    switch (generic.event_type) {
        case XCB_INPUT_RAW_MOTION:
            receiveRaw(raw, Kind::Motion);
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
            receiveRaw(raw, Kind::ButtonPress);
            break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            receiveRaw(raw, Kind::ButtonRelease);
            break;
        case XCB_INPUT_HIERARCHY:
            devicesChanged(reinterpret_cast<const xcb_input_hierarchy_event_t&>(event));
            break;
        case XCB_INPUT_PROPERTY:
            propertyChanged(reinterpret_cast<const xcb_input_property_event_t&>(event));
            break;
        default:
            break;
    }
}

void X11EventTap::receiveRaw(const xcb_input_raw_button_press_event_t& raw,
                             RawPointerEvent::Kind kind) {
    if (kind == RawPointerEvent::Kind::Motion) {
        const uint32_t* valuators = xcb_input_raw_button_press_valuator_mask(&raw);
        if (raw.valuators_len == 0 || (valuators[0] & kPointerAxes) == 0) return;
    }
    auto record = translator_.translate({kind, raw.sourceid, raw.detail});
    if (!record || (s_.mask & eventMaskBit(record->type)) == 0) return;
    // A round trip per event: only when the callback reads it.
    if (locationNeeded_) record->location = locationOf(raw.deviceid);
    const Source& from = source(raw.sourceid);
    record->setIntegerValueField(kCGEventSenderRegistryEntryID, static_cast<int64_t>(from.sender));
    if (from.own) record->setIntegerValueField(kCGEventSourceUserData, s_.ownEventUserData);
    // The answer cannot hold the event back on X11. A copy of the callback, so that a callback
    // that replaces this tap does not destroy the function it runs in; nothing of this tap is
    // used after it.
    EventTapCallback callback = s_.callback;
    (void)callback(record->type, *record);
}

void X11EventTap::devicesChanged(const xcb_input_hierarchy_event_t& event) {
    auto infos = xcb_input_hierarchy_infos_iterator(&event);
    for (; infos.rem > 0; xcb_input_hierarchy_info_next(&infos)) {
        if (infos.data->flags &
            (XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED | XCB_INPUT_HIERARCHY_MASK_MASTER_REMOVED)) {
            translator_.forget(infos.data->deviceid);
        }
    }
    sources_.clear();
    ownXTest_.reset();
}

void X11EventTap::propertyChanged(const xcb_input_property_event_t& event) {
    if (event.property == s_.connection->atom(kDeviceNodeProperty)) sources_.erase(event.deviceid);
    if (event.property == s_.connection->atom(kXTestDeviceProperty)) {
        sources_.clear();
        ownXTest_.reset();
    }
}

Point X11EventTap::locationOf(xcb_input_device_id_t master) {
    xcb_connection_t* c = s_.connection->get();
    auto reply = s_.connection->take(xcb_input_xi_query_pointer_reply(
        c, xcb_input_xi_query_pointer(c, s_.connection->root(), master), nullptr));
    if (!reply) return {};
    return {reply->root_x / kFixed1616, reply->root_y / kFixed1616};
}

const X11EventTap::Source& X11EventTap::source(uint16_t device) {
    auto found = sources_.find(device);
    if (found != sources_.end()) return found->second;
    Source source;
    source.own = device == ownXTestDevice();
    if (auto node = property(device, kDeviceNodeProperty)) {
        std::string path(node->begin(), node->end());
        if (auto id = s_.senderOf(path)) source.sender = *id;
    }
    return sources_[device] = source;
}

uint16_t X11EventTap::ownXTestDevice() {
    if (!ownXTest_) ownXTest_ = findOwnXTestDevice();
    return *ownXTest_;
}

// XTest posts through the XTest pointer of the client's pointer, the master the server chose for
// this connection (the first master pointer until it chose one).
uint16_t X11EventTap::findOwnXTestDevice() {
    xcb_connection_t* c = s_.connection->get();
    auto client = s_.connection->take(xcb_input_xi_get_client_pointer_reply(
        c, xcb_input_xi_get_client_pointer(c, XCB_NONE), nullptr));
    auto devices = s_.connection->take(xcb_input_xi_query_device_reply(
        c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices) return 0;
    std::vector<xcb_input_xi_device_info_t> infos;
    auto each = xcb_input_xi_query_device_infos_iterator(devices.get());
    for (; each.rem > 0; xcb_input_xi_device_info_next(&each)) infos.push_back(*each.data);
    uint16_t master = client && client->set ? client->deviceid : 0;
    for (const auto& info : infos) {
        if (master == 0 && info.type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER)
            master = info.deviceid;
    }
    for (const auto& info : infos) {
        if (info.type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || info.attachment != master) continue;
        auto xtest = property(info.deviceid, kXTestDeviceProperty);
        if (xtest && !xtest->empty() && xtest->front() != 0) return info.deviceid;
    }
    return 0;
}

// An 8-bit device property (a text without its terminating zero); absent when the device has
// none.
std::optional<std::vector<uint8_t>> X11EventTap::property(uint16_t device, const char* name) {
    xcb_connection_t* c = s_.connection->get();
    auto reply = s_.connection->take(xcb_input_xi_get_property_reply(
        c,
        xcb_input_xi_get_property(c, device, 0, s_.connection->atom(name),
                                  XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyItems / 4),
        nullptr));
    if (!reply || reply->type == XCB_NONE || reply->format != 8) return std::nullopt;
    const auto* items = static_cast<const uint8_t*>(xcb_input_xi_get_property_items(reply.get()));
    std::vector<uint8_t> bytes(items, items + reply->num_items);
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    return bytes;
}

}  // namespace

std::string X11EventTapFacility::whyNoTap() const {
    return hasXInput2_ ? "toegankelijkheid?" : "X-server zonder XInput 2";
}

X11EventTapFacility::X11EventTapFacility(std::shared_ptr<X11Connection> connection,
                                         DeviceNodeSender senderOf)
    : connection_(std::move(connection)),
      senderOf_(senderOf ? std::move(senderOf) : DeviceNodeSender(registryEntryIDOfEvdevNode)),
      liveTap_(std::make_shared<uint64_t>(0)) {
    xcb_connection_t* c = connection_->get();
    const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (extension && extension->present) {
        xinputOpcode_ = extension->major_opcode;
        auto version = connection_->take(xcb_input_xi_query_version_reply(
            c, xcb_input_xi_query_version(c, kXInputMajor, kXInputMinor), nullptr));
        hasXInput2_ = version && version->major_version >= kXInputMajor;
    }
    if (!hasXInput2_) {
        reportFailure("X11: the server has no XInput 2; pointer events cannot be observed");
    }
}

X11EventTapFacility::~X11EventTapFacility() = default;

std::unique_ptr<EventTap> X11EventTapFacility::createTap(uint64_t mask, int64_t ownEventUserData,
                                                         EventTapCallback callback) {
    if (!hasXInput2_) return nullptr;
    *liveTap_ = ++tapsCreated_;
    return std::make_unique<X11EventTap>(X11EventTap::Setup{connection_, xinputOpcode_, senderOf_,
                                                            liveTap_, tapsCreated_, mask,
                                                            ownEventUserData, std::move(callback)});
}

}  // namespace mivu::platform::linux
