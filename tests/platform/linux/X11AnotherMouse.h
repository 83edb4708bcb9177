#pragma once

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/X11TestClient.h"

namespace mivu::test {

// Another client that posts through the XTest device of a second master pointer ("another
// mouse"), whose raw events carry a source device of their own.
class AnotherMouse {
  public:
    explicit AnotherMouse(const std::string& display) : client(display) {
        free(xcb_input_xi_query_version_reply(
            client.get(), xcb_input_xi_query_version(client.get(), 2, 2), nullptr));
        master = deviceNamed("second pointer");
        xtest = deviceNamed("second XTEST pointer");
        xcb_input_xi_set_client_pointer(client.get(), XCB_NONE, master);
        client.sync();
    }
    bool ok() const { return client.ok() && master != 0 && xtest != 0; }

    void moveTo(int x, int y) {
        xcb_test_fake_input(client.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, client.root(),
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        client.sync();
    }
    void press(uint8_t button) { fake(XCB_BUTTON_PRESS, button); }
    void release(uint8_t button) { fake(XCB_BUTTON_RELEASE, button); }
    void setDeviceNode(const std::string& node) {
        // xcb reads the items in whole 32-bit units.
        std::vector<char> items(node.begin(), node.end());
        items.resize((items.size() + 3) / 4 * 4);
        xcb_input_xi_change_property(client.get(), xtest, XCB_PROP_MODE_REPLACE, 8,
                                     client.atom("Device Node"), XCB_ATOM_STRING,
                                     static_cast<uint32_t>(node.size()), items.data());
        client.sync();
    }
    void removeDeviceNode() {
        xcb_input_xi_delete_property(client.get(), xtest, client.atom("Device Node"));
        client.sync();
    }

    X11TestClient client;
    uint16_t master = 0;
    uint16_t xtest = 0;

  private:
    void fake(uint8_t type, uint8_t button) {
        xcb_test_fake_input(client.get(), type, button, XCB_CURRENT_TIME, client.root(), 0, 0, 0);
        client.sync();
    }
    uint16_t deviceNamed(const std::string& name) {
        auto* reply = xcb_input_xi_query_device_reply(
            client.get(), xcb_input_xi_query_device(client.get(), XCB_INPUT_DEVICE_ALL), nullptr);
        uint16_t found = 0;
        auto each = xcb_input_xi_query_device_infos_iterator(reply);
        for (; reply && each.rem > 0; xcb_input_xi_device_info_next(&each)) {
            std::string named(xcb_input_xi_device_info_name(each.data),
                              xcb_input_xi_device_info_name_length(each.data));
            if (named == name) found = each.data->deviceid;
        }
        free(reply);
        return found;
    }
};

}  // namespace mivu::test
